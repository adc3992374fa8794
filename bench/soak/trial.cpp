/*
 * Runs one soak trial: burns random files to a simulated disc while one fault is injected, then
 * compares what the host saw, what the drive was sent and what the disc holds with the fault's
 * promise. The run method draws the choices and files from the seed, plans the burn on a faultless
 * drive to learn where the track lies, and only then builds the fault. The burn goes through the
 * real control on a fake clock, with the event sink recording events and cancelling from inside
 * handlers. A second burn on the same disc follows, and mismatches are gathered as problem texts
 * in the outcome.
 */
#include "bench/soak/trial.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <utility>

#include "bench/soak/process.h"
#include "common/clock.h"
#include "control/cvelmora.h"
#include "control/event_loop.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "sim/faults.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/support/disc_reader.h"
#include "transport/cdrom.h"

namespace velmora::soak {

namespace {

namespace fs = std::filesystem;

// The same drive twice: the character attaches and detaches the recorder, the string names it to
// the control. The two must stay equal.
constexpr char kLetter = 'S';
const std::string kDrive = "S";
constexpr int64_t kBlock = 2048;
constexpr int32_t kSpeed = 65535;
constexpr int kBurnSeconds = 120;  // of real time: any burn of the soak takes well under a second

// Opcode 0x1E both locks and unlocks the tray, which is why checkDrive expects it twice when a
// burn stops before its first block.
constexpr uint8_t kOpWrite = 0x2A, kOpSync = 0x35, kOpClose = 0x5B, kOpAllow = 0x1E, kOpStartStop = 0x1B,
                  kOpBufferCapacity = 0x5C, kOpTestUnitReady = 0x00, kOpDiscInfo = 0x51, kOpModeSelect = 0x55, kOpTrackInfo = 0x52;

// The Error event each result code raises.
struct ErrorEvent {
    int32_t number;
    const char* text;
};
// Indexed by result code 0 to 9, so the order of the rows matters: result 1 expects Error 10
// "Write error", result 4 expects Error 1 "Closing session failed". The text is compared too.
const ErrorEvent kErrorOf[] = {{9, "Invalid write parameters mode page"}, {10, "Write error"},
                               {3, "File access error"},                  {2, "Closing track failed"},
                               {1, "Closing session failed"},             {8, "Synchronizing cache failed"},
                               {4, "Invalid medium"},                     {6, "Disk isn't empty"},
                               {5, "ISO creation failed"},                {7, "Reading the track information failed"}};

// content follows the file on the host and onDisc follows what a burn must record. The two part
// when changeFile alters the file.
struct HostFile {
    std::string name, path, content;  // content: what the file holds now
    std::string onDisc;               // what the disc must hold: the content when it was added, at that size
    FileDigest digest;
};

struct BurnChoices {
    bool cdrw = false, joliet = false, wholeImage = false, closeDisc = false, test = false, eject = true;
    std::string describe() const {
        std::string t = cdrw ? "CD-RW" : "CD-R";
        if (joliet) t += ", Joliet";
        if (wholeImage) t += ", whole image";
        if (closeDisc) t += ", closing the disc";
        if (test) t += ", test write";
        if (!eject) t += ", no eject";
        return t;
    }
};

// One event as the host received it. number is the percentage for BurnProgress, the error number
// for Error and 0 for the rest.
struct Seen {
    std::string name;
    int32_t number = 0;
    std::string text;
};

// Plays the host: it records events in the order they come and cancels from inside the handler
// that cancelAt names. burn() copies the fault's kind into cancelAt whatever it is; kinds that
// match no handler here cancel nothing, and CancelArmed is handled in burn() itself.
class Sink : public control::EventSink {
public:
    control::cVelmora* control = nullptr;
    std::function<void()> onStart;   // host code run in the StartBurning handler
    FaultKind cancelAt = FaultKind::None;
    int cancelProgressEvent = 0;
    bool cancelled = false;
    int progressEvents = 0;
    std::vector<Seen> events;

    void StartBurning() override {
        events.push_back({"StartBurning", 0, {}});
        if (cancelAt == FaultKind::CancelStarting) cancel();
        // The handler is taken out before it is called, so it runs once: a later StartBurning on
        // this sink cannot change the files again.
        if (onStart) std::exchange(onStart, nullptr)();
    }
    void BurnProgress(int16_t n) override {
        events.push_back({"BurnProgress", n, {}});
        // The count moves only for CancelWriting, because the first test guards the increment.
        // Equality makes it cancel once. If the burn raises fewer events than the chosen number,
        // cancelled stays false and an ordinary result 10 is expected.
        if (cancelAt == FaultKind::CancelWriting && ++progressEvents == cancelProgressEvent) cancel();
    }
    void ClosingSession() override {
        events.push_back({"ClosingSession", 0, {}});
        if (cancelAt == FaultKind::CancelClosing) cancel();
    }
    void Finished() override { events.push_back({"Finished", 0, {}}); }
    void Error(int32_t n, const std::string& text) override { events.push_back({"Error", n, text}); }
    // cancelled records that the host asked, not that the control stopped. burn() and checkDrive
    // choose their expectations from it.
    void cancel() {
        control->Cancel();
        cancelled = true;
    }
    int count(const std::string& name) const {
        return int(std::count_if(events.begin(), events.end(), [&](const Seen& s) { return s.name == name; }));
    }
};

// What a burn that must not touch the disc has to leave equal. It compares counts and states, not
// recorded bytes.
struct DiscShape {
    size_t sessions = 0, tracks = 0;
    bool openTrack = false, finalized = false;
    bool operator==(const DiscShape&) const = default;
};
// A test write's track lives in the drive alone: it records nothing on the disc.
DiscShape shapeOf(const sim::DiscState& s) {
    return {s.sessions.size(), s.tracks.size(), s.openTrack && !s.openTrack->test, s.finalized};
}
std::string describeShape(const DiscShape& s) {
    return std::to_string(s.sessions) + " sessions, " + std::to_string(s.tracks) + " tracks" +
           (s.openTrack ? ", a track open" : "") + (s.finalized ? ", finalized" : "");
}

std::string opsText(const std::vector<uint8_t>& ops) {
    std::string t;
    char b[4];
    for (uint8_t op : ops) {
        std::snprintf(b, sizeof b, "%02X", op);
        t += (t.empty() ? "" : " ") + std::string(b);
    }
    return t.empty() ? "nothing" : t;
}

// Both ends are included.
template <typename T>
T pick(std::mt19937_64& random, T low, T high) {
    return std::uniform_int_distribution<T>(low, high)(random);
}

// Draws 0 to 99, so 30 percent is the draws 0 to 29; 0 never holds and 100 always does.
bool chance(std::mt19937_64& random, int percent) { return pick(random, 0, 99) < percent; }

// State of one trial, used for a single run(). Its random choices come from random_ in a fixed
// order, so a draw added, removed or moved changes what the following draws give for the same
// seed.
class TrialRun {
public:
    TrialRun(const SoakSettings& settings, FaultKind kind, uint64_t seed, int index)
        : settings_(settings), random_(seed), kind_(kind),
          dir_(settings.work + "/trial-" + std::to_string(index)) {}

    TrialOutcome run();

private:
    void problem(const std::string& text) { out_.problems.push_back(text); }
    void makeFiles();
    std::string makeFile(const std::string& name, int64_t bytes);
    bool makeDisc();
    std::shared_ptr<sim::Drive> insert(const std::string& rules, bool paced, int32_t becomingReadyMs = 0);
    void remove();
    bool plan();
    void prepareFullDisk();
    void fillSmallFs(int64_t room);
    void changeFile(int change);
    void burn();
    void checkEvents(const Promise& promise);
    void checkDrive(const DiscShape& before);
    void checkHost();
    void checkReadBack(int32_t start, const std::vector<HostFile>& files, const char* what);
    void followUp();

    // Held by reference: the settings must outlive the trial.
    const SoakSettings& settings_;
    std::mt19937_64 random_;
    FaultKind kind_;
    std::string dir_;
    std::string disc_;
    std::string filler_;
    std::string tempFolder_;   // the TMPDIR of the control's writer
    BurnChoices choices_;
    Fault fault_;
    // The files of the burn under test. makeFile appends here, which is why followUp swaps the
    // list out while it makes its own file.
    std::vector<HostFile> files_;
    std::vector<std::string> filesListing_;
    int64_t firstBlock_ = 0, blocks_ = 0;
    size_t logStart_ = 0;  // the first command of the burn in the drive's log
    // Set from the StartBurning event; checkDrive uses it to tell a failure while writing from a
    // burn that ended before any write.
    bool writeStarted_ = false;

    // The order of these members matters: the loop is built on the clock, the host on the loop,
    // and the control on the host and the clock. The control also keeps a pointer to sink_, which
    // is declared later and so destroyed earlier; run() resets the control at its end for that
    // reason.
    FakeClock clock_;
    control::EventLoop loop_{clock_};
    control::EventLoopHost host_{loop_};
    std::unique_ptr<control::cVelmora> control_;
    Sink sink_;
    std::shared_ptr<sim::Drive> drive_;
    TrialOutcome out_;
};

// Writes a file of random bytes and adds it to files_. Random contents let checkReadBack recognise
// a file by its bytes alone, where names are not compared. The digest is taken from the file as
// written, and is what checkHost compares with later.
std::string TrialRun::makeFile(const std::string& name, int64_t bytes) {
    const std::string path = dir_ + "/files/" + name;
    std::string content(size_t(bytes), '\0');
    for (char& c : content) c = char(random_());
    std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
    files_.push_back({name, path, content, content, digestFile(path)});
    return path;
}

// Half of the draws give ordinary sizes from 4096 bytes to 900 KiB. The other half are a tenth
// each for the edge cases: empty, up to two blocks, whole blocks, around one read chunk, and
// several megabytes.
void TrialRun::makeFiles() {
    const int count = pick(random_, 1, 6);
    for (int i = 0; i < count; ++i) {
        int64_t bytes = 0;
        switch (pick(random_, 0, 9)) {
        case 0: bytes = 0; break;
        case 1: bytes = pick<int64_t>(random_, 1, 4096); break;
        case 2: bytes = pick<int64_t>(random_, 1, 200) * kBlock; break;  // whole blocks
        // One block below, exactly at or one block above 4 MiB: 4,192,256, 4,194,304 or 4,196,352
        // bytes.
        case 3: bytes = 4 * 1024 * 1024 + pick<int64_t>(random_, -1, 1) * kBlock; break;  // one read chunk
        case 4: bytes = pick<int64_t>(random_, 4 * 1024 * 1024, 9 * 1024 * 1024); break;
        default: bytes = pick<int64_t>(random_, 4096, 900 * 1024); break;
        }
        // The running number keeps names distinct when the random take number repeats.
        makeFile("Track " + std::to_string(i + 1) + " - take " + std::to_string(pick(random_, 1, 99)) + ".mp3", bytes);
    }
    filesListing_ = listFolder(dir_ + "/files");
}

// For FullDisk the disc lies on the small file system, so that filling it stops the disc's data
// file from growing while the host files stay elsewhere. Such a disc is outside dir_ and run()
// deletes it separately.
bool TrialRun::makeDisc() {
    const std::string folder = kind_ == FaultKind::FullDisk ? settings_.smallFs : dir_;
    disc_ = folder + "/trial.disc";
    sim::DiscSpec spec;
    spec.kind = choices_.cdrw ? sim::MediumKind::CdRw : sim::MediumKind::CdR;
    spec.minutes = 80;
    try {
        sim::createDisc(disc_, spec);
    } catch (const std::exception& e) {
        problem(std::string("cannot make the disc: ") + e.what());
        return false;
    }
    return true;
}

// Puts the trial's disc into a new drive with its own faults and an empty log. The old drive goes
// first, because both use the same drive letter and the same disc files. A speed factor of 0
// leaves the drive unpaced; 1 burns at drive speed on the trial's fake clock. Opening a damaged
// disc may throw, which followUp catches.
std::shared_ptr<sim::Drive> TrialRun::insert(const std::string& rules, bool paced, int32_t becomingReadyMs) {
    remove();
    sim::RecorderOptions options;
    options.clock = &clock_;
    options.speedFactor = paced ? 1 : 0;
    options.becomingReadyMs = becomingReadyMs;
    options.faults = sim::parseFaultRules(rules);
    drive_ = sim::openDrive(disc_, options);
    if (settings_.verbose) drive_->log().mirrorTo(stderr);
    sim_bridge::attachRecorder(transport::sharedCDROM(), kLetter, drive_);
    return drive_;
}

// Does nothing without a drive, so insert, followUp and run can call it in whatever state the
// trial is. The letter is detached before this reference is dropped.
void TrialRun::remove() {
    if (!drive_) return;
    transport::sharedCDROM().detach(kLetter);
    drive_.reset();
}

// Where the track will start and how long it is, read by the plan on a drive without faults.
bool TrialRun::plan() {
    insert({}, false);
    const control::BurnPlan plan = control_->planBurn(kDrive);
    if (!plan.refusal.empty()) {
        problem("the plan refused a good disc: " + plan.refusal);
        return false;
    }
    // makeFault picks its block from this range, so the plan has to come before the fault. The
    // control already has its files and options by then, since they decide the size.
    firstBlock_ = plan.nextWritable;
    blocks_ = plan.neededBytes / kBlock;
    return true;
}

// The disc's file system keeps room for part of the track only.
void TrialRun::prepareFullDisk() {
    // With the fault 100 blocks into the track the room is 204,800 to 206,847 bytes: 100 whole
    // blocks and less than one more. The offset is from the track's first block, not from block 0
    // of the disc.
    fillSmallFs((fault_.block - firstBlock_) * kBlock + pick<int64_t>(random_, 0, kBlock - 1));
}

// One host file vanishes (0), shrinks (1) or grows (2); the disc must hold it as it was added.
void TrialRun::changeFile(int change) {
    HostFile& f = files_[pick<size_t>(random_, 0, files_.size() - 1)];
    // An empty file has no shorter size, so it grows instead.
    if (change == 1 && f.content.empty()) change = 2;
    if (change == 0) {
        fs::remove(f.path);
        // onDisc keeps the old content: a whole image built earlier still holds the vanished file.
        f.content.clear();
    } else if (change == 1) {
        f.content.resize(size_t(pick<int64_t>(random_, 0, int64_t(f.content.size()) - 1)));
        // The recorded size stays and the missing end is zeros: a 5000-byte file cut to 3000 must
        // read back as its first 3000 bytes and 2000 zero bytes.
        f.onDisc = f.content + std::string(f.onDisc.size() - f.content.size(), '\0');
    } else {
        // onDisc is left alone, because the added bytes lie beyond the recorded size and must not
        // reach the disc.
        f.content += std::string(size_t(pick(random_, 1, 70000)), 'g');
    }
    if (change != 0) std::ofstream(f.path, std::ios::binary).write(f.content.data(), std::streamsize(f.content.size()));
    // Digest and listing are renewed, so that checkHost reports only changes the burn made and not
    // this one. For a removed file the digest is that of a file that cannot be read.
    f.digest = digestFile(f.path);
    filesListing_ = listFolder(dir_ + "/files");
}

// Fills the small file system until about room bytes are free, or not at all when less is free
// already. The free space is measured here, so whatever should count as used must be there before
// the call. filler_ keeps the path for followUp and run to delete.
void TrialRun::fillSmallFs(int64_t room) {
    filler_ = settings_.smallFs + "/filler";
    const int64_t size = std::max<int64_t>(freeBytes(settings_.smallFs) - room, 0);
    std::ofstream filler(filler_, std::ios::binary);
    std::string chunk(1 << 20, 'f');
    // The last chunk is cut to what is left: 1.5 MiB goes out as 1 MiB and 0.5 MiB, and left then
    // falls below zero and ends the loop. A failed write ends it too.
    for (int64_t left = size; left > 0 && filler; left -= int64_t(chunk.size()))
        filler.write(chunk.data(), std::streamsize(std::min<int64_t>(left, int64_t(chunk.size()))));
}

// Sets up the fault, runs the burn to its end and hands the result to the checks. The faulted
// drive goes in before the disk is filled, so that what it stores is already counted, and the
// snapshots are taken last, so that the setup is not blamed on the burn.
void TrialRun::burn() {
    Promise promise = promiseFor(fault_, choices_.test);
    // The image is complete before StartBurning, so even a file that vanishes there no longer
    // matters and the burn must succeed.
    if (fault_.kind == FaultKind::FileChangedDuring && choices_.wholeImage) promise.results = {10};
    int32_t becomingReadyMs = fault_.kind == FaultKind::BecomingReady ? fault_.count : 0;
    insert(fault_.rules(), fault_.paced, becomingReadyMs);
    if (fault_.kind == FaultKind::FullDisk) prepareFullDisk();
    if (fault_.kind == FaultKind::FullTempFolder) fillSmallFs(pick<int64_t>(random_, 0, 16 * 1024));
    if (fault_.kind == FaultKind::FileChangedBefore) changeFile(fault_.change);
    if (fault_.kind == FaultKind::FileChangedDuring) {
        // A whole image is built before StartBurning: the disc holds the files as they were then.
        sink_.onStart = [this] {
            // changeFile rewrites onDisc for a shortened file, which is right only for files read
            // during the burn. For a whole image the saved contents are put back.
            std::vector<std::string> onDisc;
            for (const HostFile& f : files_) onDisc.push_back(f.onDisc);
            changeFile(fault_.change);
            if (choices_.wholeImage)
                for (size_t i = 0; i < files_.size(); ++i) files_[i].onDisc = onDisc[i];
        };
    }
    if (fault_.kind == FaultKind::BecomingReady) {
        // The host closes the tray just before the burn, as a person does.
        control_->OpenDrive(kDrive);
        control_->CloseDrive(kDrive);
    }
    // Taken after the tray was opened and closed above, so that only the burn itself can make a
    // difference.
    const DiscShape before = shapeOf(drive_->disc());
    const ProcessCounts counts = countProcess();

    sink_.control = control_.get();
    sink_.cancelAt = fault_.kind;
    sink_.cancelProgressEvent = fault_.progressEvent;
    // Commands before this point, such as those of opening and closing the tray, are not held
    // against the burn.
    logStart_ = drive_->log().size();
    // The watchdog catches a burn that hangs in real time; runUntil below returns false when the
    // loop has nothing left to run while the job is still not idle.
    armWatchdog(kBurnSeconds, out_.description);
    control_->Burn(kDrive, kSpeed);
    // Burn only arms the job and the loop has not run yet, so this cancel arrives before any of
    // the work.
    if (fault_.kind == FaultKind::CancelArmed) sink_.cancel();
    const bool ended = loop_.runUntil([&] { return control_->burnState() == control::BurnState::Idle; });
    disarmWatchdog();
    if (!ended) problem("the burn job never ended (the host's loop ran dry)");
    out_.result = control_->lastBurnReport().result;
    writeStarted_ = sink_.count("StartBurning") > 0;

    // The promise covers the fault, while a cancel that really happened decides the result
    // instead: 11 from StartBurning, 10 from a progress or closing handler, where the disc is
    // still closed properly.
    Promise expected = promise;
    // A stop in StartBurning comes before the first block: nothing is written (11).
    if (sink_.cancelled && fault_.kind != FaultKind::CancelArmed) {
        expected.results = {fault_.kind == FaultKind::CancelStarting ? 11 : 10};
        expected.stopped = fault_.kind == FaultKind::CancelStarting;
    }
    // A promise may allow several results; the one given has to be among them. The checks below
    // run either way, so one trial can report several problems.
    if (!expected.results.count(out_.result)) {
        std::string want;
        for (int32_t r : expected.results) want += (want.empty() ? "" : " or ") + std::to_string(r);
        problem("result " + std::to_string(out_.result) + ", promised " + want + " (" +
                control_->lastBurnReport().problem + control_->lastBurnReport().driveAnswer + ")");
    }
    checkEvents(expected);
    checkDrive(before);
    checkHost();
    // The drive and the control were in place for the first count, so a difference is a descriptor
    // or thread the burn gained or lost.
    if (countProcess() != counts)
        problem("the burn left " + countProcess().describe() + " open, " + counts.describe() + " before it");
    // Only a real burn that ran to its end holds all the files. A cancelled one also gives 10 but
    // its track is incomplete, and a test write records nothing.
    const bool recorded = out_.result == 10 && !choices_.test && !sink_.cancelled;
    if (recorded) checkReadBack(control_->lastBurnReport().startBlock, files_, "the burn");
}

// Compares the recorded events with the result and the promise. Errors 18, 22, 23 and 24 accompany
// a burn and are checked one by one; the errors that remain must be the single one that tells how
// the burn ended, or none.
void TrialRun::checkEvents(const Promise& promise) {
    const int32_t r = out_.result;
    // Results 3, 4 and 10 are those where the burn got past its last block, so they alone raise
    // Finished.
    const bool ended = r == 3 || r == 4 || r == 10;
    // A burn stopped while writing raises Error 23 just before Finished, and no BurnProgress 100.
    const bool stopped = control_->lastBurnReport().stopped;
    const auto finished = std::find_if(sink_.events.begin(), sink_.events.end(),
                                       [](const Seen& s) { return s.name == "Finished"; });
    // Without a Finished event there is no "before", so the error does not count.
    const bool stoppedError = finished != sink_.events.end() &&
                              std::any_of(sink_.events.begin(), finished,
                                          [](const Seen& s) { return s.name == "Error" && s.number == 23; });
    if (stopped != stoppedError)
        problem(std::string("a burn ") + (stopped ? "stopped" : "not stopped") + " while writing " +
                (stoppedError ? "raised" : "did not raise") + " Error 23 before Finished");
    // A file that changed while it was sent is named by Error 22 after Finished.
    const bool changed = !control_->lastBurnReport().changedFiles.empty();
    const bool changedError = std::any_of(sink_.events.begin(), sink_.events.end(),
                                          [](const Seen& s) { return s.name == "Error" && s.number == 22; });
    if (changed != changedError)
        problem(std::string("a burn ") + (changed ? "with" : "without") + " changed files " +
                (changedError ? "raised" : "did not raise") + " Error 22");
    // A close that failed (3, 4) is told by Error 24 before Finished, then by its own after it.
    const bool closeFailed = (r == 3 || r == 4) && !choices_.test;
    const bool leftOpenError = std::any_of(sink_.events.begin(), finished,
                                           [](const Seen& s) { return s.name == "Error" && s.number == 24; });
    if (closeFailed != leftOpenError)
        problem(std::string("a burn whose close ") + (closeFailed ? "failed" : "did not fail") + " " +
                (leftOpenError ? "raised" : "did not raise") + " Error 24 before Finished");
    // What is left after taking out the accompanying errors is matched against exactly one case
    // below.
    std::vector<Seen> errors;
    for (const Seen& s : sink_.events)
        if (s.name == "Error" && s.number != 18 && s.number != 22 && s.number != 23 && s.number != 24)
            errors.push_back(s);
    const bool speedError = std::any_of(sink_.events.begin(), sink_.events.end(),
                                        [](const Seen& s) { return s.name == "Error" && s.number == 18; });
    if (speedError != promise.speedError)
        problem(std::string("Error 18 (speed not set) ") + (speedError ? "raised" : "not raised"));
    // The result code is tested first because it names its error directly. Result -1 says only
    // that the writer was not called, so the promise has to tell a stop, a refusal and a raised
    // failure apart.
    if (r >= 0 && r <= 9) {
        const ErrorEvent& want = kErrorOf[r];
        if (errors.size() != 1 || errors[0].number != want.number || errors[0].text != want.text)
            problem("result " + std::to_string(r) + " must raise exactly Error " + std::to_string(want.number) + " \"" +
                    want.text + "\"; " + std::to_string(errors.size()) + " Error events" +
                    (errors.empty() ? "" : ", the first " + std::to_string(errors[0].number) + " " + errors[0].text));
        else if (sink_.events.back().name != "Error")
            problem("the Error event is not the last event of the burn");
    } else if (promise.stopped || r == 11) {
        // Reached by a cancel in StartBurning, with result 11, and by one before the job ran, with
        // result -1.
        if (errors.size() != 1 || errors[0].number != 21)
            problem("a burn stopped before its first block must raise exactly Error 21; " +
                    std::to_string(errors.size()) + " Error events" +
                    (errors.empty() ? "" : ", the first " + std::to_string(errors[0].number) + " " + errors[0].text));
        else if (sink_.events.back().name != "Error")
            problem("the Error event is not the last event of the burn");
        if (!control_->lastBurnReport().stoppedBeforeWriting) problem("the report does not say nothing was written");
    } else if (!promise.refused.empty()) {
        // Some refusals allow more than one number: a refused READ DISC INFORMATION may end in
        // Error 4 or 7.
        if (errors.size() != 1 || !promise.refused.count(errors[0].number))
            problem("a burn its plan refuses must raise exactly one Error of its kind; " +
                    std::to_string(errors.size()) + " Error events" +
                    (errors.empty() ? "" : ", the first " + std::to_string(errors[0].number) + " " + errors[0].text));
        if (control_->lastBurnReport().plan.refusal.empty()) problem("result -1 without the plan's refusal");
    } else if (promise.raised != 0) {
        // rfind from position 0 tests for the prefix: the text must begin with "FunBurn:", and
        // what follows is free.
        if (errors.size() != 1 || errors[0].number != promise.raised || errors[0].text.rfind("FunBurn:", 0) != 0)
            problem("a failure raised in the job must be exactly Error " + std::to_string(promise.raised) +
                    " \"FunBurn:...\"; " + std::to_string(errors.size()) + " Error events" +
                    (errors.empty() ? "" : ", the first " + std::to_string(errors[0].number) + " " + errors[0].text));
    } else if (!errors.empty()) {
        problem("result " + std::to_string(r) + " raised Error " + std::to_string(errors[0].number) + " " +
                errors[0].text);
    }
    if (sink_.count("Finished") != (ended ? 1 : 0)) problem(std::to_string(sink_.count("Finished")) + " Finished events");
    // A test write has no session to close, so it raises Finished without ClosingSession.
    const int closing = ended && !choices_.test ? 1 : 0;
    if (sink_.count("ClosingSession") != closing)
        problem(std::to_string(sink_.count("ClosingSession")) + " ClosingSession events");
    // Progress may repeat but not fall or pass 100: 40, 40, 55 passes, while 55 followed by 40 is
    // reported. Starting at -1 lets the first event be 0.
    int last = -1;
    for (const Seen& s : sink_.events) {
        if (s.name != "BurnProgress") continue;
        if (s.number < last || s.number > 100) problem("BurnProgress " + std::to_string(s.number) + " after " + std::to_string(last));
        last = s.number;
    }
    // (A write near the end rounds to 100 as well: a 100 alone does not say the burn ended.)
    if (ended && !stopped && last != 100) problem("no BurnProgress 100 before the end");
}

// What the drive's command log shows after the last block: flushed, closed, unlocked, ejected when asked.
void TrialRun::checkDrive(const DiscShape& before) {
    const std::vector<sim::LoggedCommand> log(drive_->log().entries().begin() + std::ptrdiff_t(logStart_),
                                              drive_->log().entries().end());
    // The tail begins after the last WRITE, or after MODE SELECT when nothing was written, which
    // leaves the lock and unlock of a stopped burn in view. With WRITE, 35, 5B, 5B, 1E, 1B at the
    // end of the log, the tail is the last five.
    size_t from = 0;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].opcode() == kOpWrite || log[i].opcode() == kOpModeSelect) from = i + 1;
    // Queries that change nothing are left out, so the expected sequence does not depend on how
    // often the drive is asked for its state.
    std::vector<uint8_t> tail;
    for (size_t i = from; i < log.size(); ++i) {
        const uint8_t op = log[i].opcode();
        // (READ TRACK INFORMATION: whether a refused CLOSE TRACK left the track open.)
        if (op != kOpBufferCapacity && op != kOpTestUnitReady && op != kOpDiscInfo && op != kOpTrackInfo)
            tail.push_back(op);
    }
    const int32_t r = out_.result;
    const bool ended = r == 3 || r == 4 || r == 10;
    // Results 1 and 2 after StartBurning: the track broke off, so the drive is flushed and
    // unlocked but nothing is closed.
    const bool failedWriting = writeStarted_ && (r == 1 || r == 2);
    // Stopped before the first block: the tray was locked for the write and unlocked, no more.
    if (r == 11) {
        const std::vector<uint8_t> lockAndUnlock = {kOpAllow, kOpAllow};
        if (tail != lockAndUnlock)
            problem("a burn stopped before its first block sent " + opsText(tail) + ", not " + opsText(lockAndUnlock));
        if (shapeOf(drive_->disc()) != before)
            problem("a burn stopped before its first block changed the disc: " + describeShape(shapeOf(drive_->disc())));
        if (drive_->locked()) problem("the drive is still locked");
        return;
    }
    std::vector<uint8_t> want;
    bool eject = false;
    if (ended) {
        // A cancelled burn ejects the disc even when no eject was asked for. A failed one, below,
        // follows the option.
        eject = choices_.eject || sink_.cancelled;
        want = {kOpSync};
        // Appends two CLOSE commands: 35 becomes 35 5B 5B, and with the unlock 35 5B 5B 1E. A test
        // write expects just 35 1E.
        if (!choices_.test) want.resize(want.size() + 2, kOpClose);  // track, then session
        want.push_back(kOpAllow);
    } else if (failedWriting) {
        eject = choices_.eject;
        want = {kOpSync, kOpAllow};
    }
    if (eject) want.push_back(kOpStartStop);
    if (ended || failedWriting) {
        if (tail != want) problem("after the last block the drive received " + opsText(tail) + ", not " + opsText(want));
    } else {
        // The remaining results, such as -1 for a refused plan or 0 for refused write parameters,
        // come before any write: no StartBurning, no WRITE, no tray movement and an unchanged
        // disc.
        if (writeStarted_) problem("StartBurning for a burn that wrote nothing (result " + std::to_string(r) + ")");
        for (const sim::LoggedCommand& c : log)
            if (c.opcode() == kOpWrite || c.opcode() == kOpStartStop)
                problem("a burn refused before writing sent " + opsText(std::vector<uint8_t>(1, c.opcode())));
        if (shapeOf(drive_->disc()) != before)
            problem("a burn refused before writing changed the disc: " + describeShape(shapeOf(drive_->disc())));
    }
    if (drive_->locked()) problem("the drive is still locked");
    // The tray opened when the drive took the eject: it refuses it when told to, or when its
    // disc's file system is full and the tray's state cannot be stored.
    bool ejectTaken = false;
    // The last START STOP UNIT of the burn decides. With none sent, the tray must be closed.
    for (const sim::LoggedCommand& c : log)
        if (c.opcode() == kOpStartStop) ejectTaken = c.good();
    const bool trayOpen = drive_->disc().trayOpen;
    if (trayOpen != (eject && ejectTaken)) problem(std::string("the tray is ") + (trayOpen ? "open" : "closed"));
    // This holds for failed test writes as well as completed ones.
    if (choices_.test && shapeOf(drive_->disc()) != before)
        problem("a test write changed the disc: " + describeShape(shapeOf(drive_->disc())));
}

// The burn may read the host's files but must leave them, their folder and the temporary folder as
// they were, apart from the image it is allowed to keep.
void TrialRun::checkHost() {
    for (const HostFile& f : files_)
        if (digestFile(f.path) != f.digest) problem("the host file " + f.path + " changed");
    if (listFolder(dir_ + "/files") != filesListing_) problem("the host's folder changed");
    // Without the whole-image option a temp.iso counts as a leftover like any other file.
    std::vector<std::string> left = listFolder(tempFolder_);
    // A whole image stays in the temporary folder as temp.iso.
    if (choices_.wholeImage) left.erase(std::remove(left.begin(), left.end(), "temp.iso"), left.end());
    if (!left.empty()) problem("left in the temporary folder: " + left.front());
    fs::remove(tempFolder_ + "/temp.iso");
}

// Reads the session back through each set of names and compares it with the files as sorted lists,
// so order does not matter but a missing or doubled file does. Primary names are not compared,
// only contents; with Joliet each entry is name and content together. Folders must not appear,
// since the burn was given single files.
void TrialRun::checkReadBack(int32_t start, const std::vector<HostFile>& files, const char* what) {
    for (testing::NameSet names : {testing::NameSet::Primary, testing::NameSet::Joliet}) {
        if (names == testing::NameSet::Joliet && !choices_.joliet) continue;
        std::string why;
        const std::optional<testing::ReadTree> tree = testing::readSession(disc_, start, names, why);
        if (!tree) {
            problem(std::string(what) + ": the session at block " + std::to_string(start) + " does not read: " + why);
            // One unreadable session is reported once; the other set of names is not tried.
            return;
        }
        std::vector<std::string> want, got;
        for (const HostFile& f : files) want.push_back(names == testing::NameSet::Joliet ? f.name + "|" + f.onDisc : f.onDisc);
        for (const auto& [name, content] : tree->files)
            got.push_back(names == testing::NameSet::Joliet ? name + "|" + content : content);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        if (want == got && tree->folders.empty()) continue;
        // Names the first file on the disc whose content matches none of the burnt ones, to help
        // the reader of the report. It stays empty when the contents match but the count or the
        // Joliet names differ.
        std::string first;
        for (const auto& [name, content] : tree->files) {
            const auto burnt = std::find_if(files.begin(), files.end(), [&](const HostFile& f) { return f.onDisc == content; });
            if (burnt == files.end()) {
                first = name + " (" + std::to_string(content.size()) + " bytes) is none of the files burnt";
                break;
            }
        }
        problem(std::string(what) + ": the session at block " + std::to_string(start) + " holds " +
                std::to_string(tree->files.size()) + " files and " + std::to_string(tree->folders.size()) +
                " folders, not the " + std::to_string(files.size()) + " files burnt" +
                (names == testing::NameSet::Joliet ? " (Joliet names)" : "") + (first.empty() ? "" : ": " + first));
    }
}

// The disc in a fresh drive: it loads; a session the burn left open is closed; it takes another burn.
void TrialRun::followUp() {
    // The burn's drive and its faults go before anything else, and the filler too, so that a full
    // file system has room again for the disc's files. The temporary folder becomes an ordinary
    // one for the same reason.
    remove();
    if (!filler_.empty()) fs::remove(filler_);
    ::setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    try {
        insert({}, false);
    } catch (const std::exception& e) {
        problem(std::string("the disc no longer loads: ") + e.what());
        return;
    }
    // The burn may have ejected the disc, and the tray's state stays with the disc, so the tray is
    // closed before the disc is used.
    control_->CloseDrive(kDrive);
    const sim::DiscState& state = drive_->disc();
    // An interrupted burn can leave an open track, or closed tracks in a session that is still
    // open. Either has to be closed before the next burn; a finalized disc takes no more sessions.
    if (!state.finalized && (state.openTrack || state.tracksInOpenSession() > 0)) {
        const control::SessionClose closed = control_->closeLastSession(kDrive, false);
        if (!closed.closed) {
            problem("the session the burn left open does not close: " + closed.problem);
            return;
        }
    }
    // Read again here, because closing the session may have changed the disc's state.
    const bool finalized = drive_->disc().finalized;
    // A new file list with one file.
    control_->Init();
    // makeFile appends to files_, so an empty list takes its place meanwhile. After the second
    // swap next holds the one new file and files_ the burnt ones again.
    std::vector<HostFile> next;
    std::swap(next, files_);
    makeFile("next.mp3", pick<int64_t>(random_, 0, 300000));
    std::swap(next, files_);
    control_->FileAdd(next[0].path);
    // Joliet is kept as drawn because checkReadBack consults the same choice. Test write, whole
    // image and closing the disc are off, so that the result can be read back.
    control_->setBurnOptions({false, false, false, choices_.joliet, false, {}});
    control_->EjectAfterWrite(false);
    sink_.events.clear();
    // A cancel kind left in the sink would stop this burn as well.
    sink_.cancelAt = FaultKind::None;
    armWatchdog(kBurnSeconds, out_.description + ": the burn after it");
    control_->Burn(kDrive, kSpeed);
    loop_.runUntil([&] { return control_->burnState() == control::BurnState::Idle; });
    disarmWatchdog();
    // Two outcomes are right: on a finalized disc the plan must refuse with the number for a disc
    // that is not empty, and on any other the burn must give 10.
    const control::BurnReport& report = control_->lastBurnReport();
    // A closed disc is refused by the next burn's plan.
    if (finalized ? report.plan.refusalNumber != control::kBurnErrDiscNotEmpty : report.result != 10) {
        problem("the next burn gave " + std::to_string(report.result) + " (" + report.problem + report.driveAnswer +
                "), not " + (finalized ? "the refusal of a closed disc" : "10"));
        return;
    }
    // Tells the caller that a second burn was really recorded, not merely refused as it should be.
    out_.followUpBurn = !finalized;
    if (!finalized) checkReadBack(report.startBlock, next, "the next burn");
}

// Prepares folders, files, disc and control, then plans, burns and follows up. A failure to make
// the disc or the plan ends the trial early with its problem recorded.
TrialOutcome TrialRun::run() {
    out_.kind = kind_;
    // Leftovers of an earlier trial with the same index would show up in the folder listings.
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/files");
    fs::create_directories(dir_ + "/tmp");
    tempFolder_ = kind_ == FaultKind::FullTempFolder      ? settings_.smallFs + "/tmp"
                  : kind_ == FaultKind::MissingTempFolder ? dir_ + "/no-such-folder"
                                                          : dir_ + "/tmp";
    // For MissingTempFolder the folder is made and removed again, which leaves its parent in place
    // and the folder itself surely absent.
    fs::create_directories(tempFolder_);
    if (kind_ == FaultKind::MissingTempFolder) fs::remove(tempFolder_);
    ::setenv("TMPDIR", tempFolder_.c_str(), 1);
    choices_.cdrw = chance(random_, 30);
    choices_.joliet = chance(random_, 40);
    choices_.wholeImage = chance(random_, 20);
    choices_.closeDisc = chance(random_, 15);
    choices_.test = chance(random_, 10);
    choices_.eject = chance(random_, 60);
    makeFiles();
    // A first description without the fault's details, for a trial that ends before the fault is
    // made.
    out_.description = kindName(kind_) + std::string(" on a ") + choices_.describe();
    if (!makeDisc()) return out_;

    // Init finds the drives there are: the recorder is in place first.
    insert({}, false);
    control_ = std::make_unique<control::cVelmora>(host_, clock_);
    control_->setEventSink(&sink_);
    if (control_->Init() != 0) problem("Init failed");
    for (const HostFile& f : files_)
        if (!control_->FileAdd(f.path)) problem("FileAdd refused " + f.path);
    control_->setBurnOptions({choices_.test, choices_.wholeImage, choices_.closeDisc, choices_.joliet, false, {}});
    control_->EjectAfterWrite(choices_.eject);
    if (plan()) {
        // Expects about one BurnProgress for each 20 blocks, so a track of 3000 blocks lets
        // CancelWriting pick an event from 1 to 150. makeFault raises a zero from a very short
        // track to 1.
        fault_ = makeFault(kind_, random_, firstBlock_, blocks_, int(blocks_ / 20));
        out_.description = fault_.describe() + " on a " + choices_.describe() + ", " + std::to_string(files_.size()) +
                           " files, " + std::to_string(blocks_) + " blocks";
        burn();
        followUp();
    }
    // The control goes while the drive it uses is still attached and the sink it points to still
    // exists.
    control_.reset();
    remove();
    if (!filler_.empty()) fs::remove(filler_);
    // The disc and its companion files lie outside dir_ here, and would take room from later
    // trials on the small file system.
    if (kind_ == FaultKind::FullDisk) {
        for (const char* suffix : {"", ".json", ".lock"}) fs::remove(disc_ + suffix);
    }
    if (kind_ == FaultKind::FullTempFolder) fs::remove_all(tempFolder_);
    fs::remove_all(dir_);
    return out_;
}

}  // namespace

// The seed decides the random choices and the index only names the folder. Trials must run one
// after another: they share the TMPDIR variable, the drive letter and the file names on the small
// file system.
TrialOutcome runTrial(const SoakSettings& settings, FaultKind kind, uint64_t seed, int index) {
    return TrialRun(settings, kind, seed, index).run();
}

}  // namespace velmora::soak
