// The control's drive and disc queries on simulated recorders: the drive list
// and speed list with their 1-based readers and failure handlers, the disc
// questions in every disc state a host meets, and the tray.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "control/collection.h"
#include "info/drive_inf.h"
#include "tests/control/machine.h"
#include "tests/support/drive_of.h"

using velmora::testing::driveOf;

namespace control = velmora::control;
namespace sim = velmora::sim;
using velmora::testing::Event;
using velmora::testing::Machine;
using velmora::testing::discSpec;
using velmora::testing::oneSession;

namespace {

using DriveList = Machine;
using SpeedList = Machine;
using DiscQueries = Machine;

// Events are compared whole, text included, so the prefix must match to the character: the drive
// list's reader has a space before its colon, the speed list's has none.
Event subscriptError(const char* prefix) { return {"Error", velmora::kSubscriptOutOfRange, std::string(prefix) + "Subscript out of range"}; }

std::vector<std::string> stringsOf(const control::VariantCollection& c) {
    std::vector<std::string> out;
    for (const control::Variant& v : c.items()) out.push_back(v.asString());
    return out;
}

}  // namespace

// The expected entry is built from the drive's own identification, read past the control, so the
// test doesn't depend on the simulator's vendor or product names.
TEST_F(DriveList, AReaderAndAWriterListOnlyTheWriter) {
    attachReader('D');
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());

    EXPECT_FALSE(control_->IsCDRWriter("D"));
    EXPECT_TRUE(control_->IsCDRWriter("E:\\"));
    velmora::info::clsDriveInf writer;
    ASSERT_TRUE(writer.GetInfo(*driveOf("E"), clock_));
    const std::string entry = "E: " + writer.Vendor() + " " + writer.Product() + " " + writer.Revision();
    // The three fields keep their fixed widths of 8, 16 and 4 characters, padding included; with
    // "E: " and two separating spaces the entry is 33 long.
    EXPECT_EQ(3u + 8 + 1 + 16 + 1 + 4, entry.size());

    EXPECT_EQ(1, control_->GetCdsX());
    EXPECT_EQ(entry, control_->GetCdsXVal(1));
    EXPECT_EQ(1, control_->GetCdsX()) << "the list is refilled, not extended";
    EXPECT_TRUE(control_->IsCDRWriter(control_->GetCdsXVal(1))) << "an entry is a drive letter string";

    control::VariantCollection cds;
    cds.Add(control::Variant("the host's own entry"));
    // GetCds appends to the caller's collection and returns 0 for success, while GetCdsX rebuilds
    // the control's own list and returns its count. Two calls therefore leave the host's entry
    // followed by two copies.
    EXPECT_EQ(0, control_->GetCds(cds));
    EXPECT_EQ(0, control_->GetCds(cds));
    EXPECT_EQ((std::vector<std::string>{"the host's own entry", entry, entry}), stringsOf(cds));
    EXPECT_TRUE(takeEvents().empty());
}

// An empty list is not a failure: both fill calls answer 0 without an event. Reading entry 1 from
// it is one, reported as the text "9" and as an Error event, with no exception thrown.
TEST_F(DriveList, WithoutDrivesIsEmptyAndItsReaderFailsThroughTheHandler) {
    EXPECT_EQ(0, control_->GetCdsX());
    EXPECT_EQ("9", control_->GetCdsXVal(1));
    EXPECT_EQ(std::vector<Event>{subscriptError("FunGetCdsXVal :")}, takeEvents());
    control::VariantCollection cds;
    EXPECT_EQ(0, control_->GetCds(cds));
    EXPECT_EQ(0, cds.Count());
}

TEST_F(DriveList, ReaderIndexOutsideTheList) {
    attachWriter('E');
    attachWriter('F');
    ASSERT_EQ(2, control_->GetCdsX());
    EXPECT_EQ('F', control_->GetCdsXVal(2)[0]);
    // With two entries the valid indexes are 1 and 2, so 0 and 3 are the nearest misses on either
    // side. Events are taken inside the loop so that each bad index must raise exactly one.
    for (int32_t index : {0, 3, -1}) {
        EXPECT_EQ("9", control_->GetCdsXVal(index)) << index;
        EXPECT_EQ(std::vector<Event>{subscriptError("FunGetCdsXVal :")}, takeEvents());
    }
}

TEST_F(SpeedList, FilledFromTheDriveAndReadFromOne) {
    attachWriter('E');
    velmora::info::clsDriveInf drive;
    // Reads the speeds straight from the drive as the reference for what the control hands out.
    const std::vector<int16_t> speeds = drive.GetWriteSpeeds(*driveOf("E"));
    ASSERT_FALSE(speeds.empty());

    const int32_t count = control_->GetSpeedsX("E:");
    ASSERT_EQ(int32_t(speeds.size()), count);
    // The control counts from 1 and the vector from 0: index 1 must give speeds[0], and index
    // count the last speed.
    for (int32_t i = 1; i <= count; ++i) EXPECT_EQ(speeds[size_t(i - 1)], control_->GetSpeedsXVal(i)) << i;
    EXPECT_EQ(count, control_->GetSpeedsX("E")) << "refilled, not extended";

    control::VariantCollection host;
    EXPECT_EQ(0, control_->GetSpeeds("E", host));
    EXPECT_EQ(0, control_->GetSpeeds("E", host));
    // The two GetSpeeds calls each append a full copy, so item 2 * count is the last speed of the
    // second copy.
    ASSERT_EQ(2 * count, host.Count());
    EXPECT_EQ(control::VarType::Integer, host.Item(1).type());
    EXPECT_EQ(speeds.back(), host.Item(2 * count).asInteger());
    EXPECT_TRUE(takeEvents().empty());

    for (int32_t index : {0, count + 1}) {
        EXPECT_EQ(velmora::kSubscriptOutOfRange, control_->GetSpeedsXVal(index)) << index;
        EXPECT_EQ(std::vector<Event>{subscriptError("FunGetSpeedsXVal:")}, takeEvents());
    }
}

// Drive E fills the list first, so that the failure on F has an earlier list it could damage. The
// fault rule makes F refuse mode page 2A on every request, which is where the write speeds come
// from.
TEST_F(SpeedList, ADriveWithoutCapabilitiesPageFailsThroughTheHandlers) {
    attachWriter('E');
    ASSERT_GT(control_->GetSpeedsX("E"), 0);
    const int32_t first = control_->GetSpeedsXVal(1);
    attachWriter('F', {}, "refuse-page:page=2A,count=always");

    // The error number comes back in place of a count, so the return value alone does not tell a
    // failure from a list of that length; the Error event does.
    EXPECT_EQ(velmora::kSubscriptOutOfRange, control_->GetSpeedsX("F"));
    std::vector<Event> events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(velmora::kSubscriptOutOfRange, events[0].number);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the drive's message free.
    EXPECT_EQ(0u, events[0].text.rfind("FunGetSpeedsX:GetWriteSpeeds: drive F", 0)) << events[0].text;
    EXPECT_EQ(first, control_->GetSpeedsXVal(1)) << "the earlier list stays";

    control::VariantCollection host;
    EXPECT_EQ(velmora::kSubscriptOutOfRange, control_->GetSpeeds("F", host));
    events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(0u, events[0].text.rfind("FunGetSpeeds:GetWriteSpeeds: drive F", 0)) << events[0].text;
    // A failed read must add nothing to the host's collection, not even part of a list.
    EXPECT_EQ(0, host.Count());
}

TEST_F(DiscQueries, EveryDiscState) {
    const std::string pressed = localFile("pressed.iso", 300 * 2048);
    struct Case {
        const char* what;
        sim::DiscSpec spec;
        std::function<void(sim::DiscState&)> edit;
        bool ready, empty, opened;
        int32_t capacity;  // -1: no disc to read
    };
    // 359849 blocks of 2048 bytes make 736,970,752, which still fits a 32-bit signed result.
    const int32_t cd80 = 359849 * 2048;
    const std::vector<Case> cases = {
        {"blank CD-R", {}, {}, true, true, false, cd80},
        {"blank CD-RW", discSpec(sim::MediumKind::CdRw), {}, true, true, false, cd80},
        {"appendable CD-R", {}, [](sim::DiscState& s) { oneSession(s, false); }, true, false, false, cd80},
        {"finalized CD-R", {}, [](sim::DiscState& s) { oneSession(s, true); }, false, false, false, cd80},
        {"pressed CD", discSpec(sim::MediumKind::CdRom, false, pressed), {}, false, false, false, 0},
        {"DVD", discSpec(sim::MediumKind::Dvd, false, pressed), {}, false, false, false, 0},
        {"no disc", discSpec(sim::MediumKind::None), {}, false, false, false, -1},
        {"open tray", discSpec(sim::MediumKind::CdR, true), {}, false, false, true, -1},
    };
    // Each row attaches a new drive at E in place of the last one. As the table shows, ready means
    // that the disc can still be written: a finalized or pressed disc is readable yet not ready,
    // and an appendable one is ready without being empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        attachWriter('E', c.spec, {}, c.edit);
        EXPECT_EQ(c.ready, control_->IsDriveReady("E"));
        EXPECT_EQ(c.empty, control_->IsEmptyMedia("E"));
        EXPECT_EQ(c.opened, control_->IsDriveOpened("E"));
        // A negative capacity marks the rows with no disc to read, where size and capacity must
        // both answer -1. For the recordable discs the size is only held to be non-negative, since
        // the recorded amount differs by row.
        if (c.capacity < 0) {
            EXPECT_EQ(-1, control_->DiskSize("E"));
            EXPECT_EQ(-1, control_->DiskCapacity("E"));
        } else if (c.spec.kind != sim::MediumKind::Dvd && c.spec.kind != sim::MediumKind::CdRom) {
            EXPECT_EQ(c.capacity, control_->DiskCapacity("E"));
            EXPECT_GE(control_->DiskSize("E"), 0);
        }
    }
    // Even the rows that answer -1 do so quietly: none of these queries raises an Error event.
    EXPECT_TRUE(takeEvents().empty());
}

// 4.7 GB is above 2,147,483,647, the most a signed 32-bit number holds. The failure leaves these
// two queries as an exception, not through the Error event as in the list calls, so a host has to
// catch it.
TEST_F(DiscQueries, ADiscLargerThanALongReachesTheCallerAsOverflow) {
    attachWriter('E', discSpec(sim::MediumKind::Dvd));  // an empty DVD-R: 4.7 GB
    for (auto member : {&control::cVelmora::IsDriveReady, &control::cVelmora::IsEmptyMedia}) {
        try {
            (control_.get()->*member)("E");
            ADD_FAILURE() << "no failure";
        } catch (const velmora::Failure& failure) {
            EXPECT_EQ(velmora::kOverflow, failure.number());
        }
    }
}

TEST_F(DiscQueries, RecordedSizeOfAnAppendableDisc) {
    attachWriter('E', {}, {}, [](sim::DiscState& s) { oneSession(s, false); });
    // oneSession records a track of 1002 blocks from address 0, so its last block is 1001; the
    // size reported is 1001 * 2048 = 2,050,048 bytes, one block less than the track's length.
    EXPECT_EQ(1001 * 2048, control_->DiskSize("E"));
}

TEST_F(DiscQueries, TrayOpensAndCloses) {
    attachWriter('E');
    EXPECT_EQ(0, control_->OpenDrive("E"));
    EXPECT_TRUE(control_->IsDriveOpened("E"));
    EXPECT_FALSE(control_->IsDriveReady("E"));
    EXPECT_EQ(0, control_->CloseDrive("E"));
    EXPECT_FALSE(control_->IsDriveOpened("E"));
    EXPECT_TRUE(control_->IsDriveReady("E"));

    // Opcode 1B is START STOP UNIT, which moves the tray. When the drive refuses it, both calls
    // return 1 and the tray stays shut; a letter without a drive throws instead.
    attachWriter('F', {}, "refuse:op=1B");
    EXPECT_EQ(1, control_->OpenDrive("F"));
    EXPECT_EQ(1, control_->CloseDrive("F"));
    EXPECT_FALSE(control_->IsDriveOpened("F"));
    try {
        control_->OpenDrive("Q");
        ADD_FAILURE() << "no drive at Q";
    } catch (const velmora::Failure& f) {
        EXPECT_EQ(velmora::kNoSuchDrive, f.number());
    }
}

// DeInit must leave the attached letters alone: the same query gives the same answer before and
// after it, with no second Init between.
TEST_F(DiscQueries, DrivesKeepWorkingAfterDeInit) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    ASSERT_TRUE(control_->IsDriveReady("E"));
    EXPECT_EQ(0, control_->DeInit());
    EXPECT_TRUE(control_->IsDriveReady("E"));
    EXPECT_EQ(0, control_->FilesCount()) << "the file list stays";
}
