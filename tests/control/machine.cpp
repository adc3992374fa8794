/*
 * Puts a test on a shared transport that outlives it, so letters are detached both before and
 * after each run. The attach helpers register drives there, and control calls then find them by
 * letter. Disc images and local files live in the test's temporary folder. Teardown therefore
 * drops the control first, then the drives, and the folder last.
 */
#include "tests/control/machine.h"

#include <unistd.h>

#include <fstream>

#include "common/bytes.h"
#include "sim/faults.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/support/sim_discs.h"
#include "transport/cdrom.h"

namespace fs = std::filesystem;

namespace velmora::testing {

namespace {


void detachAll() {
    transport::cCDROM& cdrom = transport::sharedCDROM();
    for (const auto& entry : cdrom.devices().entries()) cdrom.detach(entry.letter);
}

}  // namespace

sim::DiscSpec discSpec(sim::MediumKind kind, bool trayOpen, const std::string& content) {
    sim::DiscSpec spec;
    spec.kind = kind;
    spec.trayOpen = trayOpen;
    spec.contentImage = content;
    return spec;
}

// `finalized` goes into both the session record (0 or 3) and the disc state, and the track and
// session carry the same 1002 blocks; keep each pair in step.
void oneSession(sim::DiscState& s, bool finalized) {
    s.tracks.push_back(sim::TrackRecord{1, 0, 1002, 4, 1, 2});
    s.sessions.push_back(sim::SessionRecord{1, 1, s.atipLeadIn, 1002, uint8_t(finalized ? 0 : 3), 0});
    s.finalized = finalized;
}

// Only Failure is caught; any other exception passes through and fails the calling test.
int failureNumberOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure.number();
    }
    return 0;
}

void Machine::SetUp() {
    dir_ = std::make_unique<TempDir>("control");
    detachAll();
    control_ = std::make_unique<control::cVelmora>(host_, clock_);
    control_->setEventSink(&sink_);
}

void Machine::TearDown() {
    control_.reset();
    detachAll();
    transport::sharedCDROM().Goodbye();
    dir_.reset();
}

std::string Machine::newDiscPath() { return (dir_->path() / ("disc" + std::to_string(++discs_))).string(); }

std::shared_ptr<sim::Drive> Machine::attachWriter(char letter, const sim::DiscSpec& spec, const std::string& faults,
                                                  const std::function<void(sim::DiscState&)>& edit) {
    sim::RecorderOptions options;
    options.faults = sim::parseFaultRules(faults);
    return attachWriterWith(letter, spec, options, edit);
}

std::shared_ptr<sim::Drive> Machine::attachWriterWith(char letter, const sim::DiscSpec& spec,
                                                      sim::RecorderOptions options,
                                                      const std::function<void(sim::DiscState&)>& edit) {
    const std::string disc = newDiscPath();
    sim::createDisc(disc, spec);
    // The edit changes the disc stored at this path, so it has to come before openDrive for the
    // drive to start from the edited state.
    if (edit) testing::editDiscState(disc, edit);
    // Replaces any clock the caller set, so drive and control share one virtual time.
    options.clock = &clock_;
    std::shared_ptr<sim::Drive> drive = sim::openDrive(disc, options);
    sim_bridge::attachRecorder(transport::sharedCDROM(), letter, drive);
    return drive;
}

void Machine::attachReader(char letter, const sim::DiscSpec& spec) {
    std::shared_ptr<sim::Drive> drive = attachWriter(letter, spec);
    // attachWriter has already put the plain recorder at this letter; attaching again puts the
    // wrapper in its place.
    sim_bridge::attachRecorder(transport::sharedCDROM(), letter, std::make_shared<ReaderDrive>(drive), "reader");
}

void Machine::attachBroken(char letter) {
    transport::sharedCDROM().attach(letter, transport::platform::DriveSource::device((dir_->path() / "no-such-device").string()));
}

std::string Machine::localFile(const std::string& name, size_t bytes) {
    const fs::path path = dir_->path() / name;
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // path is returned.
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    return path.string();
}

std::vector<Event> Machine::takeEvents() {
    std::vector<Event> events = std::move(sink_.events);
    // A moved-from vector has no guaranteed content; clearing it makes the next batch start empty.
    sink_.events.clear();
    return events;
}

}  // namespace velmora::testing
