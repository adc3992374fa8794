#include "tests/control/machine.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/bytes.h"
#include "sim/faults.h"
#include "transport/cdrom.h"

namespace fs = std::filesystem;

namespace velmora::testing {

namespace {

constexpr uint8_t kOpModeSense10 = 0x5A;
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr size_t kModeHeader = 8;        // MODE SENSE(10) parameter header
constexpr size_t kWriteBitsByte = 3;     // CD-R, CD-RW, test, DVD-R, DVD-RAM write

void detachAll() {
    transport::cCDROM& cdrom = transport::sharedCDROM();
    for (const auto& entry : cdrom.devices().entries()) cdrom.detach(entry.letter);
}

}  // namespace

sim::ScsiOutcome ReaderDrive::execute(std::span<const uint8_t> cdb, sim::DataDirection direction,
                                      std::span<uint8_t> data, uint32_t timeoutMs) {
    sim::ScsiOutcome outcome = drive_->execute(cdb, direction, data, timeoutMs);
    const bool capabilities = cdb.size() >= 10 && cdb[0] == kOpModeSense10 && (cdb[2] & 0x3F) == kCapabilitiesPage;
    if (!capabilities || outcome.status != 0 || outcome.transferred < kModeHeader) return outcome;
    const size_t at = kModeHeader + bytes::getBe16(&data[6]) + kWriteBitsByte;
    if (at < outcome.transferred) data[at] = 0;
    return outcome;
}

sim::DiscSpec discSpec(sim::MediumKind kind, bool trayOpen, const std::string& content) {
    sim::DiscSpec spec;
    spec.kind = kind;
    spec.trayOpen = trayOpen;
    spec.contentImage = content;
    return spec;
}

void oneSession(sim::DiscState& s, bool finalized) {
    s.tracks.push_back(sim::TrackRecord{1, 0, 1002, 4, 1, 2});
    s.sessions.push_back(sim::SessionRecord{1, 1, s.atipLeadIn, 1002, uint8_t(finalized ? 0 : 3), 0});
    s.finalized = finalized;
}

void Machine::SetUp() {
    static int serial = 0;
    dir_ = fs::temp_directory_path() /
           ("velmora-control-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    fs::create_directories(dir_);
    detachAll();
    control_ = std::make_unique<control::cVelmora>(host_, clock_);
    control_->setEventSink(&sink_);
}

void Machine::TearDown() {
    control_.reset();
    detachAll();
    transport::sharedCDROM().Goodbye();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string Machine::newDiscPath() { return (dir_ / ("disc" + std::to_string(++discs_))).string(); }

std::shared_ptr<sim::Drive> Machine::attachWriter(char letter, const sim::DiscSpec& spec, const std::string& faults,
                                                  const std::function<void(sim::DiscState&)>& edit) {
    const std::string disc = newDiscPath();
    sim::createDisc(disc, spec);
    if (edit) {
        sim::DiscState state = sim::loadDiscState(disc);
        edit(state);
        // The data file holds what the edited state records as written (zeros).
        std::filesystem::resize_file(disc, std::max<uintmax_t>(std::filesystem::file_size(disc), uintmax_t(state.recordedEnd()) * 2048));
        sim::saveDiscState(disc, state);
    }
    sim::RecorderOptions options;
    options.clock = &clock_;
    options.faults = sim::parseFaultRules(faults);
    std::shared_ptr<sim::Drive> drive = sim::openDrive(disc, options);
    transport::sharedCDROM().attach(letter, drive);
    return drive;
}

void Machine::attachReader(char letter, const sim::DiscSpec& spec) {
    std::shared_ptr<sim::Drive> drive = attachWriter(letter, spec);
    transport::sharedCDROM().attach(letter, std::make_shared<ReaderDrive>(drive), "reader");
}

void Machine::attachBroken(char letter) {
    transport::sharedCDROM().attach(letter, transport::platform::DriveSource::device((dir_ / "no-such-device").string()));
}

std::string Machine::localFile(const std::string& name, size_t bytes) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    return path.string();
}

std::vector<Event> Machine::takeEvents() {
    std::vector<Event> events = std::move(sink_.events);
    sink_.events.clear();
    return events;
}

}  // namespace velmora::testing
