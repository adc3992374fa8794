/*
 * Puts a simulated drive with a freshly made disc behind one fixed letter of the shared transport,
 * so that the layers above reach it by that letter. Each insertion detaches the previous drive,
 * creates a disc file under a new name in the test's folder and opens it on the fixture's clock.
 */
#include "tests/support/on_recorder.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "sim/faults.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/support/recorders.h"
#include "tests/support/sim_discs.h"
#include "transport/cdrom.h"

namespace fs = std::filesystem;

namespace velmora::testing {

void OnRecorder::SetUp() { dir_ = std::make_unique<TempDir>("recorder"); }

void OnRecorder::TearDown() {
    // Detach first: the drive works on a disc file in the folder that the next step deletes.
    remove();
    dir_.reset();
}

std::string OnRecorder::newDiscPath() { return dir_->file("disc" + std::to_string(++discs_)); }

sim::Drive& OnRecorder::open(const std::string& disc, sim::RecorderOptions options) {
    // Each drive gets the address of the same clock; remove() resets it by assignment, so the
    // address stays good.
    options.clock = &clock_;
    drive_ = sim::openDrive(disc, options);
    sim_bridge::attachRecorder(transport::sharedCDROM(), kLetter, drive_);
    return *drive_;
}

sim::Drive& OnRecorder::insert(const sim::DiscSpec& spec, const std::string& faults, uint32_t bufferBytes,
                               double speedFactor) {
    remove();
    const std::string disc = newDiscPath();
    sim::createDisc(disc, spec);
    sim::RecorderOptions options;
    options.faults = sim::parseFaultRules(faults);
    options.speedFactor = speedFactor;
    if (bufferBytes) options.bufferBytes = bufferBytes;
    return open(disc, options);
}

sim::Drive& OnRecorder::insertEdited(const sim::DiscSpec& spec, void (*edit)(sim::DiscState&)) {
    remove();
    const std::string disc = newDiscPath();
    sim::createDisc(disc, spec);
    // The stored state must be changed before open(), which makes the drive from the disc's files.
    editDiscState(disc, edit);
    return open(disc, sim::RecorderOptions{});
}

void OnRecorder::insertNoDescriptorDrive(uint16_t readMax, uint16_t writeMax) {
    insert(sim::DiscSpec{});
    // The wrapper takes the letter over from the plain drive. drive_ still points to the inner
    // one, so log() and count() keep working.
    sim_bridge::attachRecorder(transport::sharedCDROM(), kLetter,
                               std::make_shared<NoDescriptorDrive>(drive_, readMax, writeMax));
}

void OnRecorder::remove() {
    if (!drive_) return;
    transport::sharedCDROM().detach(kLetter);
    drive_.reset();
    clock_ = FakeClock{};
}

std::string OnRecorder::contentImage(int32_t blocks) {
    const fs::path image = dir_->path() / ("content" + std::to_string(blocks) + ".iso");
    std::ofstream out(image, std::ios::binary);
    const std::vector<char> block(2048, 'v');
    for (int32_t i = 0; i < blocks; ++i) out.write(block.data(), std::streamsize(block.size()));
    return image.string();
}

}  // namespace velmora::testing
