// The burn job as a host meets it: Burn returns at once, the timer's tick runs
// the writer on a simulated recorder, and the writer's result becomes events.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "iso/iso9660_writer.h"
#include "sim/command_log.h"
#include "sim/disc.h"
#include "tests/control/machine.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Fixture of the burn tests. Burn only arms a job, so a test calls runJob to let the loop carry it
// out, then names() for the events it raised and descriptorField for what reached the disc.
class BurnJob : public Machine {
protected:
    // Runs the loop until the job is over.
    void runJob() {
        // Burn has to come first: it leaves the state at Armed, so the condition cannot hold until
        // the tick has run and the job has ended. A failed ASSERT here returns from runJob only;
        // the calling test goes on to its own checks.
        ASSERT_TRUE(loop_.runUntil([&] { return control_->burnState() == control::BurnState::Idle; }));
    }
    // Takes the events away as it reads them, so a second call in one test sees only what was
    // raised since the first. An error becomes one string of number and text, such as "Error 6
    // Disk isn't empty", so comparing the vectors checks order, number and wording together.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const Event& e : takeEvents()) {
            if (e.name == "BurnProgress" && e.number != 100) continue;  // the steps between are the writer's matter
            out.push_back(e.name == "Error" ? "Error " + std::to_string(e.number) + " " + e.text
                                            : e.name == "BurnProgress" ? "BurnProgress 100" : e.name);
        }
        return out;
    }
    // A field of the primary volume descriptor of the first disc made, blanks trimmed.
    std::string descriptorField(size_t offset, size_t length) {
        // Volume descriptors start at logical sector 16, and the disc file is read as 2048 bytes a
        // sector: offset 40 is byte 16 * 2048 + 40 = 32808 of the file.
        std::ifstream disc(dir_->path() / "disc1", std::ios::binary);
        disc.seekg(std::streamoff(16 * 2048 + offset));
        std::string field(length, '\0');
        disc.read(field.data(), std::streamsize(length));
        // For a field of nothing but blanks find_last_not_of gives npos, npos + 1 wraps to 0 and
        // the result is empty. Bytes that could not be read stay NUL, which is not trimmed, so a
        // short or absent file fails the comparison.
        return field.substr(0, field.find_last_not_of(' ') + 1);
    }
};

TEST_F(BurnJob, BurnReturnsFirstThenTheTickBurnsWithTheDefaultIdentifiers) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    ASSERT_TRUE(control_->FileAdd(localFile("01 track.mp3", 300000)));
    control_->Burn("E", 1764);
    // Nothing has run the loop since Burn, so an event here would mean that the writer was started
    // inside the call.
    EXPECT_TRUE(sink_.events.empty()) << "Burn returns before StartBurning";
    EXPECT_EQ(control::BurnState::Armed, control_->burnState());
    runJob();
    EXPECT_EQ((std::vector<std::string>{"StartBurning", "BurnProgress 100", "ClosingSession", "Finished"}), names());
    EXPECT_TRUE(control_->lastBurnReport().succeeded());
    // The test set no identifier, so these are the defaults filled in for the burn. Offsets count
    // from zero in the descriptor: system at 8 and volume at 40, 32 bytes each; publisher at 318
    // and application at 574, 128 bytes each.
    EXPECT_EQ("NEW_VOLUME", descriptorField(40, 32));
    EXPECT_EQ("WIN32", descriptorField(8, 32));
    EXPECT_EQ(control::kDefaultPublisherID, descriptorField(318, 128));
    EXPECT_EQ("QUILLON", descriptorField(574, 128));
}

// The plan reads the drive and the disc once and the writer takes what it read: before the first
// WRITE(10) the drive gets each write-mode probe once, and one READ TRACK INFORMATION.
TEST_F(BurnJob, EachProbeOfThePlanIsSentOnce) {
    constexpr uint8_t kModeSelect = 0x55, kTrackInformation = 0x52, kWrite = 0x2A;
    std::shared_ptr<sim::Drive> drive = attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    ASSERT_TRUE(control_->FileAdd(localFile("a.mp3", 300000)));
    drive->log().clear();
    control_->Burn("E", 1764);
    runJob();
    ASSERT_TRUE(control_->lastBurnReport().succeeded());
    std::vector<std::vector<uint8_t>> pages;
    int trackInformation = 0;
    for (const sim::LoggedCommand& c : drive->log().entries()) {
        if (c.opcode() == kWrite) break;
        if (c.opcode() == kTrackInformation) ++trackInformation;
        if (c.opcode() == kModeSelect) pages.push_back(c.data);
    }
    EXPECT_EQ(1, trackInformation);
    EXPECT_EQ(9u, pages.size()) << "eight write-mode probes and the burn's own page";
    for (size_t i = 0; i < pages.size(); ++i)
        for (size_t j = i + 1; j < pages.size(); ++j) EXPECT_NE(pages[i], pages[j]) << "MODE SELECT " << i << " sent again";
}

// Asked to verify, the job reads back every block it sent before it ends; a stopped burn,
// which did not record all it was to send, is not read back.
TEST_F(BurnJob, AVerifyingBurnReadsItsTrackBack) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    control_->setBurnOptions({false, false, false, false, true, {}});
    ASSERT_TRUE(control_->FileAdd(localFile("a.mp3", 300000)));
    control_->Burn("E", 1764);
    runJob();
    const control::BurnReport& report = control_->lastBurnReport();
    ASSERT_TRUE(report.succeeded());
    ASSERT_TRUE(report.verified.has_value());
    EXPECT_TRUE(report.verified->ok) << report.verified->problem;
    EXPECT_EQ(report.blocks, report.verified->blocks);
    EXPECT_TRUE(control_->verifyLastBurn("E").ok) << "the record stays for the host to read again";

    struct CancellingSink : RecordingSink {
        control::cVelmora* control = nullptr;
        void BurnProgress(int16_t n) override {
            if (n > 0 && n < 100) control->Cancel();
        }
    } cancelling;
    cancelling.control = control_.get();
    attachWriter('F');
    ASSERT_EQ(0, control_->Init());
    control_->setEventSink(&cancelling);
    ASSERT_TRUE(control_->FileAdd(localFile("b.mp3", 9 * 1024 * 1024)));
    control_->Burn("F", 1764);
    runJob();
    control_->setEventSink(&sink_);
    EXPECT_TRUE(control_->lastBurnReport().succeeded());
    EXPECT_FALSE(control_->lastBurnReport().verified.has_value());

    // The verify compares with the files too: one rewritten after it was sent (same size,
    // other bytes) fails it, named.
    struct RewritingSink : RecordingSink {
        std::string file;
        void Finished() override {
            RecordingSink::Finished();
            std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << "other bytes";
        }
    } rewriting;
    attachWriter('G');
    ASSERT_EQ(0, control_->Init());
    control_->setBurnOptions({false, false, false, false, true, {}});
    rewriting.file = localFile("rewritten.mp3", 300000);
    ASSERT_TRUE(control_->FileAdd(rewriting.file));
    control_->setEventSink(&rewriting);
    control_->Burn("G", 1764);
    runJob();
    control_->setEventSink(&sink_);
    const control::BurnReport& after = control_->lastBurnReport();
    ASSERT_TRUE(after.verified.has_value());
    EXPECT_FALSE(after.verified->ok);
    EXPECT_NE(std::string::npos, after.verified->problem.find(rewriting.file)) << after.verified->problem;
}

// The room a track needs: its data and its two run-out blocks. A list that fills the disc to
// the last block but those two is burnt; one block more is refused before anything is written.
TEST_F(BurnJob, TheRoomIncludesTheTracksRunOut) {
    attachWriter('E');
    const std::string song = localFile("song.mp3", 2048);
    ASSERT_EQ(0, control_->Init());
    ASSERT_TRUE(control_->FileAdd(song));
    const control::BurnPlan small = control_->planBurn("E");
    ASSERT_TRUE(small.refusal.empty()) << small.refusal;
    const int64_t header = small.neededBytes / 2048 - 1;
    const int64_t free = small.freeBytes / 2048;
    for (const int64_t over : {0, 1}) {
        SCOPED_TRACE(over);
        fs::resize_file(song, uint64_t(free - 2 - header + over) * 2048);  // sparse
        ASSERT_EQ(0, control_->Init());
        ASSERT_TRUE(control_->FileAdd(song));
        const control::BurnPlan plan = control_->planBurn("E");
        EXPECT_EQ(over == 0, plan.refusal.empty()) << plan.refusal;
        EXPECT_EQ(over == 0 ? 0 : control::kBurnErrNoRoom, plan.refusalNumber);
    }
}

// A file that shrinks while it is burnt goes out as the size it was added with, filled with
// zeros: Error 22 names it, just before Finished.
TEST_F(BurnJob, AFileThatChangesWhileItIsBurntIsNamed) {
    struct ShrinkingSink : RecordingSink {
        std::string file;
        void StartBurning() override {
            RecordingSink::StartBurning();
            fs::resize_file(file, 1000);
        }
    } shrinking;
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    shrinking.file = localFile("shrinks.mp3", 6 * 1024 * 1024);
    ASSERT_TRUE(control_->FileAdd(shrinking.file));
    control_->setEventSink(&shrinking);
    control_->Burn("E", 1764);
    runJob();
    control_->setEventSink(&sink_);
    ASSERT_GE(shrinking.events.size(), 2u);
    EXPECT_EQ("Finished", shrinking.events.back().name);
    const Event& last = shrinking.events.end()[-2];
    EXPECT_EQ(control::kBurnErrFileChanged, last.number);
    EXPECT_NE(std::string::npos, last.text.find(shrinking.file)) << last.text;
    EXPECT_EQ(std::vector<std::string>{shrinking.file}, control_->lastBurnReport().changedFiles);
}

TEST_F(BurnJob, IdentifiersTheHostSetAreKeptAndEmptyOnesReplaced) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    ASSERT_TRUE(control_->FileAdd(localFile("a.mp3")));
    // An empty identifier counts as not set, so the disc gets NEW_VOLUME and not a blank field.
    control_->VolumeID("");
    control_->SystemID("LINUX");
    // This changes the fallback, not the publisher itself; it reaches the disc because PublisherID
    // was never called.
    control_->setDefaultPublisherID("EXAMPLE.ORG");
    control_->Burn("E", 1764);
    runJob();
    EXPECT_EQ("NEW_VOLUME", descriptorField(40, 32));
    EXPECT_EQ("LINUX", descriptorField(8, 32));
    EXPECT_EQ("EXAMPLE.ORG", descriptorField(318, 128));
}

// Each failing burn raises its one Error event; the writer's own events come before it. A close
// that failed is told before Finished as well (Error 24), for a host that takes Finished for the end.
TEST_F(BurnJob, ResultCodesBecomeErrorEvents) {
    struct Case {
        const char* what;
        sim::DiscSpec disc;
        const char* faults;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"page refused", {}, "refuse-page:page=05", {"Error 9 Invalid write parameters mode page"}},
        {"write error", {}, "write-error:block=30", {"StartBurning", "Error 10 Write error"}},
        // A refused CLOSE TRACK after SYNCHRONIZE CACHE closed the track is no failure.
        {"close track refused, the track closed", {}, "close-track-fails",
         {"StartBurning", "BurnProgress 100", "ClosingSession", "Finished"}},
        // A track left open by a refused CLOSE TRACK makes CLOSE SESSION fail too (5/72/03): that
        // failure is the one reported.
        {"close track", {}, "sync-keeps-track-open;close-track-fails",
         {"StartBurning", "BurnProgress 100", "ClosingSession", "Error 24 The disc was left open: its track or session could not be closed (CloseSession closes it)", "Finished",
          "Error 1 Closing session failed"}},
        {"close session", {}, "close-session-fails",
         {"StartBurning", "BurnProgress 100", "ClosingSession", "Error 24 The disc was left open: its track or session could not be closed (CloseSession closes it)", "Finished",
          "Error 1 Closing session failed"}},
        {"a DVD", discSpec(sim::MediumKind::Dvd), "", {"Error 4 Invalid medium"}},
        {"no disc", discSpec(sim::MediumKind::None), "", {"Error 4 Invalid medium"}},
        // Without this event a burn that never started would end in silence.
        {"track information refused", {}, "refuse:op=52", {"Error 7 Reading the track information failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        attachWriter('E', c.disc, c.faults);
        ASSERT_EQ(0, control_->Init());
        ASSERT_TRUE(control_->FileAdd(localFile("a.mp3", 200000)));
        takeEvents();
        control_->Burn("E", 1764);
        runJob();
        EXPECT_EQ(c.events, names());
    }
}

TEST_F(BurnJob, AFinalizedDiscAndAVanishedFileAreRefusedBeforeWriting) {
    // The lambda puts a session on the disc before the burn; the refusal must be the only event,
    // with no StartBurning.
    attachWriter('E', {}, {}, [](sim::DiscState& s) { oneSession(s, true); });
    ASSERT_EQ(0, control_->Init());
    ASSERT_TRUE(control_->FileAdd(localFile("a.mp3")));
    control_->Burn("E", 1764);
    runJob();
    EXPECT_EQ((std::vector<std::string>{"Error 6 Disk isn't empty"}), names());

    attachWriter('F');
    // Init again empties the file list, so a.mp3 from the first half plays no part in this burn.
    ASSERT_EQ(0, control_->Init());
    const std::string file = localFile("gone.mp3");
    ASSERT_TRUE(control_->FileAdd(file));
    // The file must go after FileAdd, which refuses a missing file itself; only then is it the
    // burn that finds it gone.
    fs::remove(file);
    control_->Burn("F", 1764);
    runJob();
    EXPECT_EQ((std::vector<std::string>{"Error 3 File access error"}), names());
    EXPECT_EQ(std::vector<std::string>{file}, control_->lastBurnReport().missingFiles);
}

// The plan looks at every file just before the burn and the writer takes its word; a file
// that goes after that look (here while the host is told of the plan) still ends the burn as
// a failure that names it, never as a success.
TEST_F(BurnJob, AFileThatGoesAfterThePlanLookedFailsTheBurnByName) {
    struct RemovingSink : RecordingSink {
        std::string file;
        void BurnPlanned(const burn::BurnPlan&) override { fs::remove(file); }
    } removing;
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    ASSERT_TRUE(control_->FileAdd(localFile("stays.mp3", 100000)));
    removing.file = localFile("goes.mp3", 100000);
    ASSERT_TRUE(control_->FileAdd(removing.file));
    control_->setEventSink(&removing);
    control_->Burn("E", 1764);
    runJob();
    control_->setEventSink(&sink_);
    const control::BurnReport& report = control_->lastBurnReport();
    EXPECT_FALSE(report.succeeded());
    EXPECT_NE(std::string::npos, control_->LastBurnProblem().find(removing.file)) << control_->LastBurnProblem();
    ASSERT_FALSE(removing.events.empty());
    EXPECT_EQ("Error", removing.events.back().name);
    EXPECT_EQ(control::kBurnErrFileAccess, removing.events.back().number);
}

TEST_F(BurnJob, ARefusedSpeedIsReportedAndTheBurnGoesOn) {
    // BB is the operation code of SET CD SPEED. Unlike the other errors before StartBurning, this
    // one does not end the job.
    attachWriter('E', {}, "refuse:op=BB");
    ASSERT_EQ(0, control_->Init());
    ASSERT_TRUE(control_->FileAdd(localFile("a.mp3")));
    control_->Burn("E", 1764);
    runJob();
    EXPECT_EQ((std::vector<std::string>{"Error 18 Error set the writing speed.", "StartBurning", "BurnProgress 100",
                                        "ClosingSession", "Finished"}),
              names());
}

TEST_F(BurnJob, TwoBurnsBeforeTheTickRunOneJobWithTheSecondDrive) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    ASSERT_TRUE(control_->FileAdd(localFile("a.mp3")));
    // No drive is attached at Q. If this request survived, its error would show in the events; the
    // second Burn must replace both drive and speed.
    control_->Burn("Q", 1);
    control_->Burn("E", 1764);
    runJob();
    EXPECT_EQ((std::vector<std::string>{"StartBurning", "BurnProgress 100", "ClosingSession", "Finished"}), names());
    EXPECT_TRUE(loop_.empty()) << "no second job is waiting";
}

// Cancel during the write: the rest is not sent, the session is closed, the disc ejected.
TEST_F(BurnJob, CancelInTheMiddleClosesAndEjects) {
    struct CancellingSink : RecordingSink {
        control::cVelmora* control = nullptr;
        void BurnProgress(int16_t n) override {
            RecordingSink::BurnProgress(n);
            if (n > 0 && n < 100) control->Cancel();
        }
    } cancelling;
    std::shared_ptr<sim::Drive> drive = attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    control_->EjectAfterWrite(false);
    cancelling.control = control_.get();
    control_->setEventSink(&cancelling);
    ASSERT_TRUE(control_->FileAdd(localFile("big.mp3", 9 * 1024 * 1024)));
    control_->Burn("E", 1764);
    runJob();
    std::vector<std::string> seen;
    for (const Event& e : cancelling.events) seen.push_back(e.name == "Error" ? "Error " + std::to_string(e.number) : e.name);
    EXPECT_EQ((std::vector<std::string>{"Error 23", "Finished"}), std::vector<std::string>(seen.end() - 2, seen.end()));
    EXPECT_EQ(1, std::count(seen.begin(), seen.end(), "ClosingSession"));
    const control::BurnReport& report = control_->lastBurnReport();
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(1u, report.unsentFiles.size()) << "the one file was cut";
    EXPECT_TRUE(control_->IsDriveOpened("E")) << "a cancelled burn ejects whatever EjectAfterWrite says";
    control_->setEventSink(&sink_);
}

// The host's loop runs while the burn writes: a Cancel that reaches the loop
// during the burn, as a click on the host's button would, stops the sending.
TEST_F(BurnJob, TheHostsLoopRunsDuringTheBurn) {
    struct ClickingSink : RecordingSink {
        std::function<void()> onStart;
        void BurnProgress(int16_t nPercent) override {
            RecordingSink::BurnProgress(nPercent);
            if (onStart) std::exchange(onStart, nullptr)();
        }
    } clicking;
    std::shared_ptr<sim::Drive> drive = attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    control_->setEventSink(&clicking);
    bool ranDuringBurn = false;
    clicking.onStart = [&] {
        loop_.post([&] {
            ranDuringBurn = control_->burnState() == control::BurnState::Burning;
            control_->Cancel();
        });
    };
    ASSERT_TRUE(control_->FileAdd(localFile("big.mp3", 9 * 1024 * 1024)));
    control_->Burn("E", 1764);
    runJob();
    control_->setEventSink(&sink_);
    EXPECT_TRUE(ranDuringBurn);
    ASSERT_GE(clicking.events.size(), 2u);
    EXPECT_EQ("Finished", clicking.events.back().name);
    EXPECT_EQ(control::kBurnErrStopped, clicking.events.end()[-2].number) << "stopped: the session holds only what was sent";
    ASSERT_FALSE(drive->disc().tracks.empty());
    EXPECT_LT(drive->disc().tracks.back().size, 4608) << "the rest of the file was not sent";
}

TEST_F(BurnJob, WithoutInitCancelFailsAndTheTickReportsTheFailure) {
    attachWriter('E');
    EXPECT_EQ(velmora::kObjectNotSet, failureNumberOf([&] { control_->Cancel(); }));
    EXPECT_EQ(velmora::kObjectNotSet, failureNumberOf([&] { control_->EjectAfterWrite(false); }));
    // Burn does not fail without Init, it still arms the job. The failure arises in the tick,
    // where no caller is left to catch it, so it arrives as an Error event with the prefix
    // FunBurn.
    control_->Burn("E", 1764);
    runJob();
    const std::vector<Event> events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(velmora::kObjectNotSet, events[0].number);
    EXPECT_EQ(0u, events[0].text.find("FunBurn:"));
}

TEST_F(BurnJob, AControlDestroyedWhileArmedNeverTicks) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    control_->Burn("E", 1764);
    // Destroying the control must disarm the host's timer. Running the loop afterwards shows that
    // no tick is left that would reach the destroyed object.
    control_.reset();
    EXPECT_FALSE(host_.timerArmed());
    loop_.processPending();
}

}  // namespace
}  // namespace velmora::testing
