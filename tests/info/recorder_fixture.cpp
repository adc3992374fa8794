/*
 * Puts a simulated drive holding a newly made disc behind the drive letter, so that the code under
 * test reaches it through the shared transport. An insert first detaches the drive before it, then
 * writes a new disc file in the test's own directory, opens it and attaches the result. The drive
 * of older design is a wrapper attached over the plain one at the same letter: it rewrites the
 * capabilities page and passes other commands on. Teardown detaches before it deletes the
 * directory.
 */
#include "tests/info/recorder_fixture.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "common/bytes.h"
#include "sim/faults.h"
#include "transport/cdrom.h"

namespace fs = std::filesystem;

namespace velmora::testing {

namespace {

constexpr uint8_t kOpModeSense10 = 0x5A;
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr size_t kOldPageLength = 32;   // page bytes 0-31: up to the descriptor count

}  // namespace

sim::ScsiOutcome NoDescriptorDrive::execute(std::span<const uint8_t> cdb, sim::DataDirection direction,
                                            std::span<uint8_t> data, uint32_t timeoutMs) {
    // The size check comes first because bytes 2, 7 and 8 are read below. The mask drops the page
    // control bits, so requests for default or changeable values are cut as well.
    if (cdb.size() < 10 || cdb[0] != kOpModeSense10 || (cdb[2] & 0x3F) != kCapabilitiesPage)
        return drive_->execute(cdb, direction, data, timeoutMs);
    // Ask the real drive for the whole page, then cut it to the older length.
    std::vector<uint8_t> whole(0xFFFF);
    std::vector<uint8_t> fullCdb(cdb.begin(), cdb.end());
    bytes::putBe16(&fullCdb[7], 0xFFFF);
    sim::ScsiOutcome outcome = drive_->execute(fullCdb, direction, whole, timeoutMs);
    if (outcome.status != 0) return outcome;
    // The page follows the 8-byte header and any block descriptors, whose length is in header
    // bytes 6 and 7. Without descriptors the page starts at 8, the answer is 40 bytes, and its
    // length field, which leaves out its own two bytes, becomes 38.
    const size_t page = 8 + bytes::getBe16(&whole[6]);
    whole.resize(page + kOldPageLength);
    whole[page + 1] = uint8_t(kOldPageLength - 2);
    bytes::putBe16(&whole[page + 8], readMax_);
    bytes::putBe16(&whole[page + 18], writeMax_);
    bytes::putBe16(&whole[page + 30], 0);
    bytes::putBe16(&whole[0], uint16_t(whole.size() - 2));
    // The caller's own allocation length was replaced above, so it is applied here. An 8-byte
    // request gets just the header, which still states the full length.
    const size_t n = std::min({data.size(), size_t(bytes::getBe16(&cdb[7])), whole.size()});
    std::copy_n(whole.begin(), n, data.begin());
    outcome.transferred = uint32_t(n);
    return outcome;
}

void OnRecorder::SetUp() {
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("velmora-info-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    fs::create_directories(dir_);
}

void OnRecorder::TearDown() {
    remove();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string OnRecorder::newDiscPath() { return (dir_ / ("disc" + std::to_string(++discs_))).string(); }

sim::Drive& OnRecorder::open(const std::string& disc, const std::string& faults) {
    sim::RecorderOptions options;
    options.clock = &clock_;
    options.faults = sim::parseFaultRules(faults);
    drive_ = sim::openDrive(disc, options);
    transport::sharedCDROM().attach(kLetter, drive_);
    return *drive_;
}

sim::Drive& OnRecorder::insert(const sim::DiscSpec& spec, const std::string& faults) {
    remove();
    const std::string disc = newDiscPath();
    sim::createDisc(disc, spec);
    return open(disc, faults);
}

sim::Drive& OnRecorder::insertEdited(const sim::DiscSpec& spec, void (*edit)(sim::DiscState&)) {
    remove();
    const std::string disc = newDiscPath();
    sim::createDisc(disc, spec);
    sim::DiscState state = sim::loadDiscState(disc);
    edit(state);
    // The data file holds what the edited state records as written (zeros).
    std::filesystem::resize_file(disc, std::max<uintmax_t>(std::filesystem::file_size(disc), uintmax_t(state.recordedEnd()) * 2048));
    sim::saveDiscState(disc, state);
    return open(disc, {});
}

void OnRecorder::insertNoDescriptorDrive(uint16_t readMax, uint16_t writeMax) {
    insert(sim::DiscSpec{});
    transport::sharedCDROM().attach(kLetter, std::make_shared<NoDescriptorDrive>(drive_, readMax, writeMax));
}

// The drive was given a pointer to clock_, so it is let go before the clock is reset in place.
// With no drive inserted this does nothing, so it can be called twice.
void OnRecorder::remove() {
    if (!drive_) return;
    transport::sharedCDROM().detach(kLetter);
    drive_.reset();
    clock_ = FakeClock{};
}

std::string OnRecorder::contentImage(int32_t blocks) {
    const fs::path image = dir_ / ("content" + std::to_string(blocks) + ".iso");
    std::ofstream out(image, std::ios::binary);
    const std::vector<char> block(2048, 'v');
    for (int32_t i = 0; i < blocks; ++i) out.write(block.data(), std::streamsize(block.size()));
    return image.string();
}

}  // namespace velmora::testing
