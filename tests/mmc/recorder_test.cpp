// The command functions against a simulated recorder attached to a drive
// letter: what reached the drive (its command log), how the waits and retries
// behave on an injected clock, and the figures read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/failure.h"
#include "mmc/mmc.h"
#include "sim/disc.h"
#include "sim/drive.h"
#include "tests/support/on_recorder.h"
#include "tests/support/opcodes.h"
#include "transport/cdrom.h"
#include "tests/support/drive_of.h"

using velmora::testing::driveOf;

namespace mmc = velmora::mmc;
namespace sim = velmora::sim;
namespace fs = std::filesystem;
using velmora::FakeClock;

namespace {

using namespace velmora::testing::opcodes;

using velmora::testing::kDrive;
using velmora::testing::kLetter;

using velmora::testing::OnRecorder;

// Calls the mmc command functions on a simulated recorder and checks the results against the
// drive's log of received commands. A test inserts a disc, often with a fault string that makes
// chosen commands fail, then makes its calls and reads the log or the clock. Pauses go through the
// fixture's clock_, which counts them. Many checks are exact counts, so commands sent as
// preparation have to be cleared from the log first. The expected blocks are built from plain
// integers by this helper.
std::vector<uint8_t> cdbOf(std::initializer_list<int> b) { return {b.begin(), b.end()}; }

}  // namespace

TEST_F(OnRecorder, CommandBlocksAndLengthsReachTheDrive) {
    insertBlank();
    // Shared by the reads in the table, the longest of which transfers 2051 bytes. A buffer that
    // is too short would be refused before anything reached the log.
    std::vector<uint8_t> buffer(2052);
    struct Case {
        const char* what;
        std::function<void()> call;
        std::vector<uint8_t> cdb;
        uint32_t length;
    };
    // The results are dropped on purpose: the test is about what was sent, not whether the drive
    // accepted it. The length is the one that reached the drive, so mode sense with n = 512 shows
    // 513 and configuration with n = 15 shows 16.
    const std::vector<Case> cases = {
        {"set speed 7056/65535", [] { (void)mmc::SetCDSpeed(*driveOf(kDrive), 7056, 65535, false); },
         cdbOf({0xBB, 0, 0x1B, 0x90, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}), 0},
        {"mode sense n=512", [&] { (void)mmc::ModeSense10(*driveOf(kDrive), 0x2A, buffer, 512, true, true); },
         cdbOf({0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0x02, 0x00, 0}), 513},
        {"TOC n=510", [&] { (void)mmc::ReadTOC(*driveOf(kDrive), 0, false, 1, buffer, 510); },
         cdbOf({0x43, 0, 0, 0, 0, 0, 0x01, 0x01, 0xFE, 0}), 510},
        {"ATIP", [&] { (void)mmc::ReadTOC(*driveOf(kDrive), 4, true, 0, buffer, 28); },
         cdbOf({0x43, 0x02, 0x04, 0, 0, 0, 0, 0x00, 0x1C, 0}), 28},
        {"configuration n=15", [&] { (void)mmc::GetConfiguration(*driveOf(kDrive), 0x2F, 2, buffer, 15); },
         cdbOf({0x46, 0x02, 0x00, 0x2F, 0, 0, 0, 0x00, 0x0F, 0}), 16},
        {"disc information", [&] { (void)mmc::ReadDiscInformation(*driveOf(kDrive), buffer, 30); },
         cdbOf({0x51, 0, 0, 0, 0, 0, 0, 0x00, 0x1E, 0}), 30},
        {"track information", [&] { (void)mmc::ReadTrackInformation(*driveOf(kDrive), 1, 1, buffer, 35); },
         cdbOf({0x52, 0x01, 0, 0, 0, 0x01, 0, 0x00, 0x23, 0}), 35},
        {"disc structure", [&] { (void)mmc::ReadDiscStructure(*driveOf(kDrive), 0, 0, 0, buffer, 2051); },
         cdbOf({0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x03, 0, 0}), 2051},
        {"capacity", [] { (void)mmc::ReadCapacity(*driveOf(kDrive)); }, cdbOf({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 8},
        {"event status", [&] { (void)mmc::GetEventStatus(*driveOf(kDrive), 0x10, buffer, 8); },
         cdbOf({0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 0x08, 0}), 8},
        {"buffer capacity", [&] { (void)mmc::ReadBufferCapacity(*driveOf(kDrive), buffer, 12); },
         cdbOf({0x5C, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0}), 12},
        {"write 20 blocks at 16", [] {
             // 20 blocks of 2048 bytes; the 40959 passed below is the last index of this data.
             std::vector<uint8_t> data(40960);
             (void)mmc::Write10(*driveOf(kDrive), 16, 20, data, 40959);
         }, cdbOf({0x2A, 0, 0, 0, 0, 0x10, 0, 0, 0x14, 0}), 40960},
        {"probe", [] { (void)mmc::ProbeWriteMode(*driveOf(kDrive), true, false, 150, 1, 4, 8, false); },
         cdbOf({0x55, 0x10, 0, 0, 0, 0, 0, 0x00, 0x3C, 0}), 60},
        {"prevent", [] { (void)mmc::PreventRemoval(*driveOf(kDrive)); }, cdbOf({0x1E, 0, 0, 0, 0x01, 0}), 0},
        {"allow", [] { (void)mmc::AllowRemoval(*driveOf(kDrive)); }, cdbOf({0x1E, 0, 0, 0, 0x00, 0}), 0},
        {"synchronize cache", [] { (void)mmc::SynchronizeCache(*driveOf(kDrive)); },
         cdbOf({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = log().size();
        c.call();
        // Each call must add exactly one entry. This is an ASSERT because the checks below read
        // the last entry, which would otherwise belong to another command.
        ASSERT_EQ(before + 1, log().size());
        EXPECT_EQ(c.cdb, log().back().cdb());
        EXPECT_EQ(c.length, log().back().length);
    }
}

TEST_F(OnRecorder, ProbePageArrivesAsBuilt) {
    insertBlank();
    EXPECT_TRUE(mmc::ProbeWriteMode(*driveOf(kDrive), true, false, 150, 1, 4, 8, false));
    const std::vector<uint8_t>& sent = log().back().data;
    ASSERT_EQ(60u, sent.size());
    // Test write (0x10) plus write type 1. The next byte is 0x04, track mode 4 with the two
    // multi-session bits clear.
    EXPECT_EQ(0x11, sent[10]);
    EXPECT_EQ(0x04, sent[11]);
    EXPECT_EQ(0x08, sent[12]);
    EXPECT_EQ(0x96, sent[23]);
}

TEST_F(OnRecorder, TestUnitReadyWaitSequences) {
    struct Case {
        const char* faults;
        bool ready;
        size_t commands;
        int sleeps;
    };
    // The first repeat comes without a pause: a single unit attention (6/28/00) costs three
    // commands and no sleep. A drive that keeps becoming ready is given up after seven commands
    // and five sleeps. Busy and no medium (2/3A/00) end the wait after one command, since they are
    // not taken as a sign that the drive is about to be ready.
    for (const Case& c : {Case{"", true, 1, 0},
                          Case{"becoming-ready:count=2,op=00", true, 4, 1},
                          Case{"sense:value=6/28/00,count=1,op=00", true, 3, 0},
                          Case{"becoming-ready:count=always,op=00", false, 7, 5},
                          Case{"busy:count=always,op=00", false, 1, 0},
                          Case{"sense:value=2/3A/00,count=always,op=00", false, 1, 0}}) {
        SCOPED_TRACE(c.faults);
        // The counts below are absolute, so each case relies on inserting a disc to start with a
        // fresh log and clock.
        insertBlank(c.faults);
        EXPECT_EQ(c.ready, bool(mmc::TestUnitReadyWait(*driveOf(kDrive), clock_)));
        EXPECT_EQ(c.commands, count(kOpTestUnitReady));
        EXPECT_EQ(c.sleeps, clock_.sleeps);
        // Each pause adds 1000 to the clock, so the longest case adds 5000.
        EXPECT_EQ(1000 * c.sleeps, clock_.slept);
    }
}

TEST_F(OnRecorder, TrayAndMediumStates) {
    sim::DiscSpec open;
    open.trayOpen = true;
    insert(open);
    // -1 means open and 0 closed. A closed tray without a disc also gives 0, so only
    // IsMediumPresent tells an empty drive from a loaded one.
    EXPECT_EQ(-1, mmc::GetTrayState(*driveOf(kDrive), clock_));

    sim::DiscSpec empty;
    empty.kind = sim::MediumKind::None;
    insert(empty);
    EXPECT_EQ(0, mmc::GetTrayState(*driveOf(kDrive), clock_));
    EXPECT_FALSE(mmc::IsMediumPresent(*driveOf(kDrive), clock_));

    insertBlank();
    EXPECT_EQ(0, mmc::GetTrayState(*driveOf(kDrive), clock_));
    EXPECT_TRUE(mmc::IsMediumPresent(*driveOf(kDrive), clock_));
}

TEST_F(OnRecorder, NoMediumAndNoEventStatusReadsAsOpenAndAbsent) {
    // Takes away both sources at once: the ready test always reports no medium, and the event
    // status command (4A) is refused.
    insertBlank("sense:value=2/3A/00,count=always,op=00;refuse:op=4A");
    EXPECT_EQ(-1, mmc::GetTrayState(*driveOf(kDrive), clock_));
    EXPECT_FALSE(mmc::IsMediumPresent(*driveOf(kDrive), clock_));
    // One for each of the two calls; a refused event status is not tried again.
    EXPECT_EQ(2u, count(kOpEventStatus));
    EXPECT_EQ(0, clock_.sleeps);
}

TEST_F(OnRecorder, LockStateFollowsTheRemovalLock) {
    insertBlank();
    ASSERT_TRUE(mmc::PreventRemoval(*driveOf(kDrive)));
    EXPECT_TRUE(mmc::IsMediumLocked(*driveOf(kDrive)));
    ASSERT_TRUE(mmc::AllowRemoval(*driveOf(kDrive)));
    EXPECT_FALSE(mmc::IsMediumLocked(*driveOf(kDrive)));

    // If the capabilities page (2A) cannot be read, the medium is reported as locked, although
    // nothing has locked this one.
    insertBlank("refuse-page:page=2A,count=always");
    EXPECT_TRUE(mmc::IsMediumLocked(*driveOf(kDrive)));
}

TEST_F(OnRecorder, EjectAndLoadMoveTheTray) {
    insertBlank();
    ASSERT_TRUE(mmc::EjectMedium(*driveOf(kDrive)));
    // Any answer but closed will do here, not just -1.
    EXPECT_NE(0, mmc::GetTrayState(*driveOf(kDrive), clock_));
    ASSERT_TRUE(mmc::LoadMedium(*driveOf(kDrive)));
    EXPECT_TRUE(mmc::IsMediumPresent(*driveOf(kDrive), clock_));
}

TEST_F(OnRecorder, CapacityFigures) {
    sim::DiscSpec pressed;
    pressed.kind = sim::MediumKind::CdRom;
    pressed.contentImage = contentImage(300);  // last block 299
    insert(pressed);
    // The figure is the address of the last block times 2048, not the size of the disc: 300 blocks
    // give 299 * 2048 = 612352, one block less than the full 614400.
    EXPECT_DOUBLE_EQ(299.0 * 2048, mmc::ReadCapacity(*driveOf(kDrive)));

    insert(pressed, "refuse:op=25");
    // Failure is reported as -1, which cannot be mistaken for a capacity; 0 could be one, for a
    // disc with a single block.
    EXPECT_DOUBLE_EQ(-1.0, mmc::ReadCapacity(*driveOf(kDrive)));
}

TEST_F(OnRecorder, ManufacturerFromTheATIP) {
    struct Case { sim::Msf leadIn; const char* name; };
    for (const Case& c : {Case{{97, 24, 1}, "Taiyo Yuden Company Limited"},
                          Case{{97, 22, 50}, "Hong Kong Digital Technology Co., Ltd."},
                          Case{{97, 29, 4}, "Harmonic Hall Optical Disc Ltd."}}) {
        sim::DiscSpec spec;
        // The lead-in start time is what identifies the maker, so each disc differs from the
        // others in this field alone.
        spec.leadIn = c.leadIn;
        insert(spec);
        EXPECT_EQ(c.name, mmc::GetDiscManufacturer(*driveOf(kDrive)));
    }
    // Without an answer to the command that reads the ATIP (43), the function returns its fixed
    // word for an unknown maker instead of failing.
    insertBlank("refuse:op=43");
    EXPECT_EQ("Unbekannt", mmc::GetDiscManufacturer(*driveOf(kDrive)));
}

// WriteBlocks on a paced drive whose buffer holds `chunks` x 20 blocks that it
// has not started burning (below half of a 1 MiB buffer), so a refused write
// finds the buffer neither empty nor draining away during the pauses.
class WriteBlocksOnRecorder : public OnRecorder {
protected:
    // Brings the drive to a known fill level and then clears the log and the sleep count, so that
    // a test counts only its own write. The write mode has to be set before the first write. A
    // fault's skip value matches chunks, which lets the preparing writes through: skip=5 goes with
    // 5 chunks.
    void prepare(const std::string& faults, int chunks) {
        // Five chunks of 40960 bytes make 204800, well below half of the 1 MiB buffer (524288).
        insert(sim::DiscSpec{}, faults, 1 << 20, 1.0);
        next_ = 0;
        ASSERT_TRUE(mmc::ProbeWriteMode(*driveOf(kDrive), false, false, 150, 1, 4, 8, false));
        for (int i = 0; i < chunks; ++i) ASSERT_TRUE(write()) << "chunk " << i;
        log().clear();
        clock_.sleeps = 0;
    }
    // Moves next_ on only after success, so blocks are written without gaps and a failed chunk
    // would be tried again at the same address. The callback counts how often control is handed
    // back during the pauses.
    bool write() {
        const bool ok = bool(mmc::WriteBlocks(*driveOf(kDrive), next_, 20, data_, 40959, clock_, [this] { ++yields_; }));
        if (ok) next_ += 20;
        return ok;
    }

    // Exactly 20 blocks of 2048 bytes, matching the block count and the last index 40959 in
    // write().
    std::vector<uint8_t> data_ = std::vector<uint8_t>(40960, 0xA5);
    int32_t next_ = 0;
    int yields_ = 0;
};

TEST_F(WriteBlocksOnRecorder, RetriesWhileTheBufferIsDraining) {
    prepare("busy:op=2A,count=3,skip=5", 5);
    EXPECT_TRUE(write());
    // Three refused writes and the one that succeeds. Each refusal brings one look at the buffer
    // and one pause of 50, which makes the 150 below.
    EXPECT_EQ(4u, count(kOpWrite10));
    EXPECT_EQ(3u, count(kOpReadBufferCapacity));
    EXPECT_EQ(3, clock_.sleeps);
    EXPECT_EQ(150, clock_.slept);
    EXPECT_EQ(3, yields_);
}

TEST_F(WriteBlocksOnRecorder, GivesUpAfterSixHundredPauses) {
    prepare("busy:op=2A,count=always,skip=1", 1);
    EXPECT_FALSE(write());
    // The first attempt plus one after each of the 600 pauses. The bound keeps a drive that stays
    // busy from holding the caller forever.
    EXPECT_EQ(601u, count(kOpWrite10));
    EXPECT_EQ(600u, count(kOpReadBufferCapacity));
    EXPECT_EQ(600, clock_.sleeps);
    EXPECT_EQ(600, yields_);
}

TEST_F(WriteBlocksOnRecorder, GivesUpAtOnceWhenTheBufferIsEmpty) {
    // The fault covers a single write, so a second attempt would have succeeded. The false result
    // shows that none was made: an empty buffer has nothing left to drain, and waiting for room
    // makes no sense.
    prepare("busy:op=2A,count=1", 0);
    EXPECT_FALSE(write());
    EXPECT_EQ(1u, count(kOpWrite10));
    EXPECT_EQ(1u, count(kOpReadBufferCapacity));
    EXPECT_EQ(0, clock_.sleeps);
}

// A drive without READ BUFFER CAPACITY: its word that the buffer is full is taken, up to the bound.
TEST_F(WriteBlocksOnRecorder, ADriveThatCannotTellItsBufferIsTakenAtItsWord) {
    // 5C is the buffer capacity command. With it refused, the busy answer alone is enough to go on
    // retrying.
    prepare("busy:op=2A,count=3,skip=5;refuse:op=5C", 5);
    EXPECT_TRUE(write());
    EXPECT_EQ(4u, count(kOpWrite10));
    EXPECT_EQ(3, clock_.sleeps);
    prepare("busy:op=2A,count=always,skip=1;refuse:op=5C", 1);
    EXPECT_FALSE(write());
    EXPECT_EQ(601u, count(kOpWrite10));
    // Again only one write fails, so a retry would have worked; the single write in the log shows
    // that not-ready is not retried.
    prepare("not-ready:op=2A,count=1,skip=1;refuse:op=5C", 1);
    EXPECT_FALSE(write()) << "only a full buffer is waited for";
    EXPECT_EQ(1u, count(kOpWrite10));
}

TEST_F(WriteBlocksOnRecorder, WriteErrorIsFinal) {
    // The prepared chunk covers blocks 0 to 19 and the tested one 20 to 39, so block 30 falls into
    // the write under test.
    prepare("write-error:block=30", 1);
    EXPECT_FALSE(write());
    EXPECT_EQ(1u, count(kOpWrite10));
    EXPECT_EQ(0u, count(kOpReadBufferCapacity));
    EXPECT_EQ(0, clock_.sleeps);
}

TEST_F(OnRecorder, WriteSpeedListFromTheDrivesDescriptors) {
    sim::Drive& drive = insertBlank();
    const auto offered = drive.writeSpeeds();
    ASSERT_FALSE(offered.empty());
    std::vector<uint16_t> expected;
    // Each descriptor becomes one 16-bit value: the speed in kB/s, with the CAV flag added when
    // the low three bits of the rotation field are not zero.
    for (const auto& s : offered) expected.push_back(uint16_t(s.kBps | (s.rotation & 7 ? mmc::kCAVFlag : 0)));
    const mmc::DriveSpeeds speeds = mmc::GetMaxSpeeds(*driveOf(kDrive));
    // The list is expected to end with the maximum that GetMaxSpeeds reports, whatever the last
    // descriptor holds.
    expected.back() = uint16_t(speeds.WriteMax);

    // GetMaxSpeeds has sent mode senses of its own, which would spoil the count of three below.
    log().clear();
    std::vector<uint16_t> list;
    ASSERT_TRUE(mmc::GetWriteSpeedList(*driveOf(kDrive), list));
    EXPECT_EQ(expected, list);
    // The page is read once to learn its length, once whole, and once more for the maximum.
    ASSERT_EQ(3u, count(kOpModeSense10));
    const auto senses = log().withOpcode(kOpModeSense10);
    EXPECT_EQ(513u, senses[0].length);
    // The length in the answer's first two bytes leaves out those two bytes, and a mode sense
    // transfers one byte more than it asks for, hence + 3. A stored length of 62 means a 64-byte
    // answer and a 65-byte transfer. The size test avoids reading past a shorter answer.
    EXPECT_EQ(senses[0].data.size() >= 2 ? velmora::bytes::getBe16(senses[0].data.data()) + 3u : 0u,
              senses[1].length);
}

TEST_F(OnRecorder, WriteSpeedListOfARefusedPageIsLeftAlone) {
    insertBlank("refuse-page:page=2A,count=always");
    // Filled beforehand so that a list cleared or partly overwritten on failure would show.
    std::vector<uint16_t> list{1, 2, 3};
    EXPECT_FALSE(mmc::GetWriteSpeedList(*driveOf(kDrive), list));
    EXPECT_EQ((std::vector<uint16_t>{1, 2, 3}), list);
    const mmc::DriveSpeeds zero = mmc::GetMaxSpeeds(*driveOf(kDrive));
    EXPECT_EQ(0, zero.ReadMax);
    EXPECT_EQ(0, zero.WriteMax);
}

TEST_F(OnRecorder, SpeedsFollowSetCDSpeed) {
    sim::Drive& drive = insertBlank();
    ASSERT_TRUE(mmc::SetCDSpeed(*driveOf(kDrive), 65535, 4234, false));
    // Confirms that the drive itself took the new speed, so the figures below are read from a
    // changed state.
    ASSERT_EQ(4234, drive.writeSpeed());
    const mmc::DriveSpeeds s = mmc::GetMaxSpeeds(*driveOf(kDrive));
    // The maximum stays at the drive's first listed speed although a lower one was chosen; only
    // the current speed follows the setting.
    EXPECT_EQ(drive.writeSpeeds().front().kBps, s.WriteMax);
    EXPECT_EQ(4234, s.WriteCur);
    EXPECT_GT(s.ReadMax, 0);
    EXPECT_EQ(s.ReadMax, s.ReadCur);  // 65535 asked for the highest read speed
}

// A WRITE(10) of no blocks never reaches the drive (some drives and bridges mishandle one);
// writing nothing succeeds, whatever length the caller computed for it.
TEST_F(OnRecorder, NoWriteOfZeroBlocksIsSent) {
    insertBlank();
    // With a write mode set, the drive is prepared for writing, so an empty log means the commands
    // were held back and not merely failed.
    ASSERT_TRUE(mmc::ProbeWriteMode(*driveOf(kDrive), false, false, 150, 1, 4, 8, false));
    log().clear();
    std::vector<uint8_t> none;
    EXPECT_TRUE(mmc::Write10(*driveOf(kDrive), 0, 0, none, -1));
    EXPECT_TRUE(mmc::WriteBlocks(*driveOf(kDrive), 0, 0, none, -1, clock_, [] {}));
    EXPECT_EQ(0u, log().size());
}

TEST_F(OnRecorder, ABufferShorterThanTheTransferIsRefusedBeforeSending) {
    insertBlank();
    std::vector<uint8_t> small(28);
    struct Case { const char* what; std::function<bool()> call; };
    // Each call needs just more than the 28 bytes there are. The mode sense looks as if it fits
    // with n = 28, but its extra byte makes the transfer 29.
    for (const Case& c : {Case{"TOC", [&] { return bool(mmc::ReadTOC(*driveOf(kDrive), 4, true, 0, small, 29)); }},
                          Case{"mode sense n = size", [&] { return bool(mmc::ModeSense10(*driveOf(kDrive), 0x2A, small, 28, true, true)); }},
                          Case{"write", [&] { return bool(mmc::Write10(*driveOf(kDrive), 0, 1, small, 2047)); }}}) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no failure raised";
        } catch (const velmora::Failure& f) {
            EXPECT_EQ(velmora::kSubscriptOutOfRange, f.number());
            // The message has to give the real size of the buffer, so the caller can see what was
            // too small.
            EXPECT_NE(std::string::npos, f.description().find("28 bytes")) << f.description();
        }
    }
    // The size is checked before sending, so not even a failed command is in the log.
    EXPECT_EQ(0u, log().size());
}

TEST_F(OnRecorder, ALetterWithoutADriveIsNotReady) {
    insertBlank();
    ASSERT_TRUE(mmc::TestUnitReadyWait(*driveOf(kDrive), clock_));  // a clean sense triple
    // The success on the real drive just before must not be carried over to a letter that has no
    // drive.
    EXPECT_FALSE(mmc::TestUnitReadyWait(*driveOf("Q"), clock_));
    EXPECT_FALSE(mmc::LoadMedium(*driveOf("Q")));
    EXPECT_EQ(-1.0, mmc::ReadCapacity(*driveOf("Q")));
    // A missing drive is reported at once, without going through the pauses for one that is
    // becoming ready.
    EXPECT_EQ(0, clock_.sleeps);
}
