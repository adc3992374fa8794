// Burns that fail, and how they end: the result code, the events, and what is
// done to the drive (cache, lock, tray) and to the disc and the temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/failure.h"
#include "sim/command_log.h"
#include "tests/iso/support.h"
#include "tests/support/opcodes.h"
#include "tests/writer/burn_fixture.h"
#include "writer/data_writer.h"
#include "tests/support/drive_of.h"

using velmora::testing::driveOf;

namespace fs = std::filesystem;
namespace sim = velmora::sim;
namespace writer = velmora::writer;
using velmora::testing::BurnTest;
using velmora::testing::expectSessionHolds;
using velmora::testing::kWriterDrive;

namespace {

using namespace velmora::testing::opcodes;

using Failures = BurnTest;

// The opcodes the drive received after the first failed WRITE.
std::vector<uint8_t> afterFailedWrite(const sim::CommandLog& log) {
    std::vector<uint8_t> ops;
    bool failed = false;
    for (const sim::LoggedCommand& c : log.entries()) {
        // Tested before the flag is set, so the failed WRITE itself is left out and the list
        // begins with the command after it. It is empty when no WRITE failed.
        if (failed) ops.push_back(c.opcode());
        if (c.opcode() == kOpWrite10 && !c.good()) failed = true;
    }
    return ops;
}

bool has(const std::vector<std::string>& events, const std::string& name) {
    return std::find(events.begin(), events.end(), name) != events.end();
}

// One refusal to provoke and what it must give. When `edit` is set it decides the disc and `spec`
// is not used; an empty `events` means that the burn must raise none.
struct CheckFailure {
    const char* name;
    sim::DiscSpec spec;
    std::string faults;
    std::function<void(sim::DiscState&)> edit;  // of a blank CD-R, instead of `spec`
    int32_t result;
    std::vector<std::string> events;  // ISOProgress folded
};

sim::DiscSpec ofKind(sim::MediumKind kind) {
    sim::DiscSpec spec;
    spec.kind = kind;
    return spec;
}

}  // namespace

// Refusals before anything is written: the disc, the tray and the temporary folder stay as they were.
TEST_F(Failures, ChecksRefuseBeforeWriting) {
    sim::DiscSpec trayOpen;
    trayOpen.trayOpen = true;
    sim::DiscSpec pressed = ofKind(sim::MediumKind::CdRom);
    pressed.contentImage = (dir_ / "pressed.iso").string();
    // 400 sectors of 2048 bytes, so the pressed disc has real content behind it.
    velmora::iso::test::writeAll(pressed.contentImage, std::string(400 * 2048, 'p'));
    const std::vector<CheckFailure> cases = {
        {"finalized CD-R", {}, {}, [](sim::DiscState& s) { velmora::testing::oneSession(s, true); },
         writer::kResultDiscComplete, {}},
        {"DVD", ofKind(sim::MediumKind::Dvd), {}, {}, writer::kResultInvalidMedium, {}},
        {"pressed CD", pressed, {}, {}, writer::kResultInvalidMedium, {}},
        {"no disc", ofKind(sim::MediumKind::None), {}, {}, writer::kResultInvalidMedium, {}},
        {"open tray", trayOpen, {}, {}, writer::kResultInvalidMedium, {}},
        {"write parameters page not readable", {}, "refuse-page:page=05,count=always", {},
         writer::kResultPageRefused, {}},
        {"write parameters page refused", {}, "refuse:op=55", {}, writer::kResultPageRefused, {}},
        {"track information refused", {}, "refuse:op=52", {}, writer::kResultNoTrackInfo, {"CheckForFiles"}},
    };
    for (const CheckFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the zero counts below speak of this burn alone.
        log_.clear();
        if (c.edit) insertEdited(c.edit, c.faults);
        else insert(c.spec, c.faults);
        localFile("a.mp3", 5000);
        // A copy taken before the burn, because the drive's own state is what the burn could
        // change.
        const sim::DiscState before = drive_->disc();
        EXPECT_EQ(c.result, burn());
        // The last case is the one that expects an event: its refusal comes after the check of the
        // files has begun, while the others end before it.
        EXPECT_EQ(c.events, events());
        EXPECT_EQ(0u, count(kOpWrite10));
        EXPECT_EQ(0u, count(kOpStartStopUnit));
        EXPECT_EQ(0u, count(kOpCloseTrackSession));
        EXPECT_EQ(before.tracks.size(), drive_->disc().tracks.size());
        EXPECT_EQ(before.trayOpen, drive_->disc().trayOpen);
        EXPECT_TRUE(tempEntries().empty());
        if (c.result == writer::kResultDiscComplete) {
            EXPECT_EQ(0u, count(kOpModeSelect10));  // the drive's write parameters untouched
        }
        // The image would otherwise carry this round's a.mp3 into the next one.
        image_->ClearDirsFiles();
    }
}

TEST_F(Failures, MissingAndChangedFilesAreNamedAndNothingIsWritten) {
    insert();
    std::vector<std::string> paths;
    for (const char* name : {"1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"}) paths.push_back(localFile(name, 3000));
    // Two of the five files are spoiled in different ways, the second gone and the fourth present
    // but no longer 3000 bytes long. A good file lies between them, which shows that the check
    // goes on past the first bad one.
    fs::remove(paths[1]);
    velmora::iso::test::writeAll(paths[3], "shorter than when it was added");
    EXPECT_EQ(writer::kResultFileAccess, burn());
    EXPECT_EQ((std::vector<std::string>{"CheckForFiles", "FilesMissing"}), events());
    // Both bad files are reported in the order they were added, and an empty name closes the list.
    // LastProblem has to name the first of them.
    EXPECT_EQ((std::vector<std::string>{paths[1], paths[3], ""}), missing_);
    EXPECT_NE(std::string::npos, writer_->LastProblem().find(paths[1])) << writer_->LastProblem();
    EXPECT_EQ(0u, count(kOpWrite10));
    EXPECT_EQ(0u, count(kOpSynchronizeCache));
    EXPECT_TRUE(tempEntries().empty());
    EXPECT_TRUE(drive_->disc().blank());
}

TEST_F(Failures, WriteErrorAtABlockSyncsUnlocksAndEjectsWhenAsked) {
    for (bool eject : {true, false}) {
        SCOPED_TRACE(eject ? "eject after write" : "no eject");
        log_.clear();
        // The file is 2 MiB, which is 1024 blocks of 2048 bytes, so block 300 fails with part of
        // the data already written and more to come.
        insert({}, "write-error:block=300");
        localFile("a.mp3", 2 * 1024 * 1024);
        writer_->EjectAfterWrite(eject);
        EXPECT_EQ(writer::kResultWriteFailed, burn());
        const std::vector<sim::LoggedCommand> writes = commands(kOpWrite10);
        ASSERT_FALSE(writes.empty());
        EXPECT_FALSE(writes.back().good());
        // Sense key 3 is a medium error, so the WRITE failed for the injected reason and not for
        // another one.
        EXPECT_EQ(3, writes.back().key);
        std::vector<uint8_t> cleanup = {kOpSynchronizeCache, kOpPreventAllow};
        if (eject) cleanup.push_back(kOpStartStopUnit);
        // The whole list is compared, not just its beginning: no further WRITE and no close may
        // follow the failure. The order counts too, as the tray can open only after the drive is
        // unlocked.
        EXPECT_EQ(cleanup, afterFailedWrite(drive_->log()));
        EXPECT_FALSE(drive_->locked());
        EXPECT_EQ(eject, drive_->disc().trayOpen);
        const std::vector<std::string> e = events();
        EXPECT_FALSE(has(e, "Finished"));
        EXPECT_FALSE(has(e, "ClosingSession"));
        EXPECT_FALSE(has(e, "WriteProgress 100"));
        EXPECT_TRUE(tempEntries().empty());
        image_->ClearDirsFiles();
    }
}

TEST_F(Failures, FailedClosesStillEndTheBurn) {
    struct Case {
        const char* faults;
        int32_t result;
    };
    // (A drive that closed the track at SYNCHRONIZE CACHE and then refuses CLOSE TRACK has its
    // track closed: that refusal is no failure.)
    // A track left open makes CLOSE SESSION fail as well (5/72/03), and that result wins.
    for (const Case& c : {Case{"sync-keeps-track-open;close-track-fails", writer::kResultCloseSession},
                          Case{"close-track-fails", writer::kResultSuccess},
                          Case{"close-session-fails", writer::kResultCloseSession},
                          Case{"sync-keeps-track-open;close-track-fails;close-session-fails", writer::kResultCloseSession}}) {
        SCOPED_TRACE(c.faults);
        log_.clear();
        insert({}, c.faults);
        localFile("a.mp3", 5000);
        EXPECT_EQ(c.result, burn());
        const std::vector<std::string> e = events();
        ASSERT_GE(e.size(), 3u);
        EXPECT_EQ((std::vector<std::string>{"WriteProgress 100", "ClosingSession", "Finished"}),
                  std::vector<std::string>(e.end() - 3, e.end()));
        // Track 1, then the session with the session count in the track field.
        const std::vector<sim::LoggedCommand> closes = commands(kOpCloseTrackSession);
        ASSERT_EQ(2u, closes.size());
        EXPECT_EQ((std::vector<uint8_t>{1, 1}), (std::vector<uint8_t>{closes[0].cdbBytes[2], closes[0].cdbBytes[5]}));
        EXPECT_EQ((std::vector<uint8_t>{2, 1}), (std::vector<uint8_t>{closes[1].cdbBytes[2], closes[1].cdbBytes[5]}));
        EXPECT_TRUE(drive_->disc().trayOpen);
        EXPECT_FALSE(drive_->locked());
        EXPECT_TRUE(tempEntries().empty());
        image_->ClearDirsFiles();
    }
}

// A read that fails while a file is streamed ends the burn with 2 after the
// clean-up of a failed write, whichever chunk it hits; it never hangs.
TEST_F(Failures, ReadFailureWhileStreamingEndsWithCleanUp) {
    for (int failAt : {1, 2, 3}) {
        SCOPED_TRACE("read " + std::to_string(failAt));
        log_.clear();
        insert();
        const std::string big = localFile("big.mp3", 10 * 1024 * 1024);
        localFile("after.mp3", 5000);
        int reads = 0;
        writer_->setFileOpener([&](const std::string& path) {
            return velmora::testing::openFailingRead(path, big, failAt, reads);
        });
        EXPECT_EQ(writer::kResultFileAccess, burn());
        EXPECT_EQ(failAt, reads);
        EXPECT_NE(std::string::npos, writer_->LastProblem().find("Input/output error")) << writer_->LastProblem();
        const std::vector<uint8_t> tail = {kOpSynchronizeCache, kOpPreventAllow, kOpStartStopUnit};
        const auto& entries = drive_->log().entries();
        ASSERT_GE(entries.size(), 3u);
        std::vector<uint8_t> last;
        for (size_t i = entries.size() - 3; i < entries.size(); ++i) last.push_back(entries[i].opcode());
        EXPECT_EQ(tail, last);
        // What comes before the failing read went out, nothing from it on: the stream's chunks
        // are 2048 blocks, the first holding the header and the start of big.mp3.
        const int32_t header = std::stoi(image_->GetFileDetailByPath("\\big.mp3", 5));
        int32_t blocks = 0;
        for (const sim::LoggedCommand& w : commands(kOpWrite10)) blocks += w.cdbBytes[7] << 8 | w.cdbBytes[8];
        EXPECT_EQ(failAt == 1 ? header : (failAt - 1) * 2048, blocks);
        EXPECT_FALSE(has(events(), "Finished"));
        EXPECT_TRUE(tempEntries().empty());
        writer_->setFileOpener({});
        image_->ClearDirsFiles();
    }
}

TEST_F(Failures, FileGoneAfterTheCheckEndsWithCleanUp) {
    insert();
    localFile("a.mp3", 5000);
    const std::string gone = localFile("b.mp3", 5000);
    writer_->EjectAfterWrite(false);
    // Runs when the check of the files has already passed, so the loss shows up when the file's
    // turn to be written comes. The result is the same one as for a file found missing by the
    // check.
    writer_->events.StartWriting = [&] { fs::remove(gone); };
    EXPECT_EQ(writer::kResultFileAccess, burn());
    EXPECT_NE(std::string::npos, writer_->LastProblem().find(gone)) << writer_->LastProblem();
    const auto& entries = drive_->log().entries();
    ASSERT_GE(entries.size(), 2u);
    // Ejecting was turned off, so the clean-up is two commands long and the unlock is the last
    // thing the drive receives.
    EXPECT_EQ(kOpSynchronizeCache, entries[entries.size() - 2].opcode());
    EXPECT_EQ(kOpPreventAllow, entries.back().opcode());
}

// A file that changes while the burn runs goes out as exactly its recorded
// size, so it and every file after it match their directory records.
TEST_F(Failures, FilesChangingDuringTheBurnKeepTheirRecordedSize) {
    insert();
    const std::string shrinks = localFile("shrinks.mp3", 9000);
    const std::string grows = localFile("grows.mp3", 7000);
    localFile("after.mp3", 12345);
    writer_->events.StartWriting = [&] {
        // One file loses 5000 of its 9000 bytes and the other grows from 7000 to 12000. The third
        // is left alone to show that neither change shifts what follows.
        fs::resize_file(shrinks, 4000);
        velmora::iso::test::writeAll(grows, files_[1].bytes + std::string(5000, 'x'));
    };
    ASSERT_EQ(writer::kResultSuccess, burn());
    // The burn counts as a success all the same; this list is how a caller learns that the two
    // files were not written as they now stand.
    EXPECT_EQ((std::vector<std::string>{shrinks, grows}), writer_->ChangedFiles());
    // The expected content of the shrunken file is its first 4000 bytes and 5000 zeros, again 9000
    // in all. The grown one needs no change here, as its first 7000 bytes are still the old ones.
    files_[0].bytes = files_[0].bytes.substr(0, 4000) + std::string(5000, '\0');
    release();
    expectSessionHolds(disc_, 0, files_);
}

TEST_F(Failures, ImageBuildFailureIsRaisedAndLeavesNothing) {
    insert();
    localFile("a.mp3", 5000);
    const std::string changes = localFile("b.mp3", 5000);
    // Selects the mode that builds the image before anything is written, so the failure comes from
    // the builder and leaves burn() as an exception. While streaming, a file that cannot be read
    // gives a result code instead.
    writer_->OnTheFly(false);
    // The builder reads the files itself in whole-image mode; one changes under it.
    writer_->events.ISOProgress = [&](int32_t, int32_t) { velmora::iso::test::writeAll(changes, "x"); };
    try {
        burn();
        // Reached only if burn() returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no failure raised";
    } catch (const velmora::Failure& f) {
        EXPECT_EQ(velmora::kPathFileAccess, f.number());
    }
    EXPECT_EQ(0u, count(kOpWrite10));
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(Failures, NoBuilderIsRaised) {
    insert();
    writer::clsCDDataWriter bare(clock_);
    try {
        bare.WriteISOtoCD(*driveOf(kWriterDrive));
        ADD_FAILURE() << "no failure raised";
    } catch (const velmora::Failure& f) {
        EXPECT_EQ(velmora::kObjectNotSet, f.number());
    }
}

// The drive wait before the closes: a drive still recording answers READ DISC
// INFORMATION with 2/0C; the writer pauses 2 s at a time, at most five minutes.
TEST_F(Failures, DriveWaitIsPacedAndBounded) {
    // The commands before the wait, counted on a burn without faults.
    insert();
    localFile("a.mp3", 5000);
    ASSERT_EQ(writer::kResultSuccess, burn());
    // Counts the READ DISC INFORMATION commands sent before the first cache flush. As the fault's
    // `skip` value it lets those through, so the drive starts to answer busy with the first one
    // after the flush.
    size_t before = 0;
    for (const sim::LoggedCommand& c : drive_->log().entries()) {
        if (c.opcode() == kOpSynchronizeCache) break;
        if (c.opcode() == kOpReadDiscInformation) ++before;
    }
    struct Case {
        std::string count;
        int sleeps;
    };
    // Two busy answers cost two pauses, 4000 ms. A drive that stays busy is given up on after 150
    // pauses: 150 * 2000 ms = 300000 ms, the five minutes.
    for (const Case& c : {Case{"2", 2}, Case{"always", 150}}) {
        SCOPED_TRACE(c.count);
        // The image still holds the same file, so the commands before the flush are those of the
        // first burn and the count taken there still fits.
        insert({}, "busy-0c:op=51,count=" + c.count + ",skip=" + std::to_string(before));
        // The clock's counters run on from burn to burn, so the checks compare differences.
        const int sleepsBefore = clock_.sleeps;
        const int64_t sleptBefore = clock_.slept;
        EXPECT_EQ(writer::kResultSuccess, burn());
        EXPECT_EQ(c.sleeps, clock_.sleeps - sleepsBefore);
        EXPECT_EQ(int64_t(c.sleeps) * 2000, clock_.slept - sleptBefore);
        EXPECT_EQ(2u, count(kOpCloseTrackSession));  // the closes are still sent
        EXPECT_EQ(1, drive_->disc().closedSessions());
    }
}

TEST_F(Failures, DriveThatIsNotReadyIsNotWaitedFor) {
    insert();
    localFile("a.mp3", 5000);
    // TEST UNIT READY fails once, right after the cache is flushed.
    size_t turs = 0;
    {
        ASSERT_EQ(writer::kResultSuccess, burn());
        for (const sim::LoggedCommand& c : drive_->log().entries()) {
            if (c.opcode() == kOpSynchronizeCache) break;
            if (c.opcode() == kOpTestUnitReady) ++turs;
        }
    }
    // Skips as many TEST UNIT READY commands as the good burn sent before its flush, which puts
    // the single failure on the first one after it.
    insert({}, "not-ready:op=00,skip=" + std::to_string(turs));
    const int sleepsBefore = clock_.sleeps;
    EXPECT_EQ(writer::kResultSuccess, burn());
    // Not ready is different from still recording: the writer does not pause for it, and goes on
    // to send both closes.
    EXPECT_EQ(0, clock_.sleeps - sleepsBefore);
    EXPECT_EQ(2u, count(kOpCloseTrackSession));
}

TEST_F(Failures, CloseLastSessionClosesWhatAFailedBurnLeftOpen) {
    for (bool finalize : {false, true}) {
        SCOPED_TRACE(finalize ? "finalize" : "leave open");
        insert({}, "close-session-fails");
        localFile("a.mp3", 5000);
        writer_->EjectAfterWrite(false);
        ASSERT_EQ(writer::kResultCloseSession, burn());
        EXPECT_EQ(0, drive_->disc().closedSessions());
        reopen();
        drive_->log().clear();
        ASSERT_TRUE(writer_->CloseLastSession(*driveOf(kWriterDrive), finalize));
        EXPECT_EQ(1, drive_->disc().closedSessions());
        EXPECT_EQ(finalize, drive_->disc().finalized);
        const std::vector<sim::LoggedCommand> selects = commands(kOpModeSelect10);
        ASSERT_EQ(1u, selects.size());
        // Test write and underrun protection off; the multi-session field as asked.
        EXPECT_EQ(0x01, selects[0].data.at(8 + 2));
        EXPECT_EQ(finalize ? 0x04 : 0xC4, selects[0].data.at(8 + 3));
        const std::vector<sim::LoggedCommand> closes = commands(kOpCloseTrackSession);
        ASSERT_EQ(1u, closes.size());
        EXPECT_EQ(2, closes[0].cdbBytes[2]);
        EXPECT_EQ(0, closes[0].cdbBytes[5]);
        image_->ClearDirsFiles();
    }
    insert({}, "refuse-page:page=05,count=always");
    EXPECT_FALSE(writer_->CloseLastSession(*driveOf(kWriterDrive), true));
    EXPECT_EQ(0u, count(kOpCloseTrackSession));
}

// A disc whose burn ended with its track still open (the medium went away while it was
// written): the next burn refuses it, naming the open track, and writes nothing;
// CloseLastSession closes the track first, then the session, and a burn follows.
TEST_F(Failures, ASessionLeftOpenIsRefusedUntilClosedTrackFirst) {
    insert({}, "medium-removed:block=100");
    localFile("a.mp3", 600000);
    writer_->EjectAfterWrite(false);
    ASSERT_EQ(writer::kResultWriteFailed, burn());
    reopen();
    ASSERT_TRUE(drive_->disc().openTrack.has_value());
    drive_->log().clear();
    EXPECT_EQ(writer::kResultDiscComplete, burn());
    EXPECT_NE(std::string::npos, writer_->LastProblem().find("track 1 was left open while it was written")) << writer_->LastProblem();
    EXPECT_EQ(0u, count(kOpWrite10));
    EXPECT_EQ(0u, count(kOpModeSelect10));

    drive_->log().clear();
    ASSERT_TRUE(writer_->CloseLastSession(*driveOf(kWriterDrive), false));
    const std::vector<sim::LoggedCommand> closes = commands(kOpCloseTrackSession);
    ASSERT_EQ(2u, closes.size());
    EXPECT_EQ((std::vector<uint8_t>{1, 1}), (std::vector<uint8_t>{closes[0].cdbBytes[2], closes[0].cdbBytes[5]}));
    EXPECT_EQ(2, closes[1].cdbBytes[2]);
    EXPECT_EQ(1, drive_->disc().closedSessions());

    ASSERT_EQ(writer::kResultSuccess, burn());
    release();
    expectSessionHolds(disc_, writer_->StartLBA(), files_);
}

// A failure raised while the data goes out (here by the host's progress handler) leaves the
// drive as a failed write does: flushed, unlocked, ejected when asked.
TEST_F(Failures, AFailureRaisedWhileWritingStillReleasesTheDrive) {
    insert();
    localFile("a.mp3", 600000);
    // The handler is called from inside the writing loop, so the exception passes through the
    // writer while the drive is locked and its cache may hold data.
    writer_->events.WriteProgress = [](int16_t) { throw std::runtime_error("the host's handler failed"); };
    // The exception must come out with its own type: the clean-up neither swallows it nor turns it
    // into a result code.
    EXPECT_THROW(burn(), std::runtime_error);
    const auto& entries = drive_->log().entries();
    ASSERT_GE(entries.size(), 3u);
    std::vector<uint8_t> last;
    for (size_t i = entries.size() - 3; i < entries.size(); ++i) last.push_back(entries[i].opcode());
    // The same three commands, in the same order, as after a WRITE that failed. No close is among
    // them, so the session stays open.
    EXPECT_EQ((std::vector<uint8_t>{kOpSynchronizeCache, kOpPreventAllow, kOpStartStopUnit}), last);
    EXPECT_FALSE(drive_->locked());
    EXPECT_TRUE(tempEntries().empty());
}
