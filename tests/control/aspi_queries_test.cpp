// The control's queries while the transport goes through ASPI: a drive letter
// string is not what ASPI addresses a drive by, so every query converts it
// first. libwnaspi32.so is found through LD_LIBRARY_PATH and serves the drives
// the shared transport offers it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim/disc.h"
#include "sim/faults.h"
#include "sim_bridge/simulated_drives.h"
#include "tests/control/machine.h"
#include "transport/cdrom.h"
#include "transport/platform/device_table.h"

namespace platform = velmora::transport::platform;
namespace sim = velmora::sim;
using velmora::transport::sharedCDROM;

namespace {

// Puts two simulated drives behind ASPI: D is a plain reader and E holds a blank disc. D is
// attached first, so a query that fell back to the first drive would answer for the wrong one.
class UnderAspi : public velmora::testing::Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        const std::string reader = (dir_->path() / "reader.disc").string(), blank = (dir_->path() / "blank.disc").string();
        sim::DiscSpec noCapabilities;
        // Refusing this page every time keeps D from being taken for a writer, which is why the
        // tests below count one writer and find it at E.
        noCapabilities.faults = sim::parseFaultRules("refuse-page:page=2A,count=always");
        sim::createDisc(reader, noCapabilities);
        sim::createDisc(blank, {});
        // The provider serves the drives the shared transport offers it.
        velmora::sim_bridge::useSimulatedDrives();
        sharedCDROM().attach('D', velmora::sim_bridge::discSource(reader));
        sharedCDROM().attach('E', velmora::sim_bridge::discSource(blank));
        ASSERT_EQ(0, control_->Init());
        // This has to follow Init, which would go back to pass-through because the control's
        // ForceASPI setting is off here.
        ASSERT_TRUE(sharedCDROM().ChooseInterface(true));
        ASSERT_EQ(velmora::transport::kInterfaceASPI, sharedCDROM().CurrentInterface());
    }
    void TearDown() override {
        // The transport is shared by the whole process, so the interface is put back or the next
        // test would start under ASPI.
        sharedCDROM().ChooseInterface(false);
        Machine::TearDown();
    }
};

}  // namespace

TEST_F(UnderAspi, DriveLetterStringsNameTheDrive) {
    EXPECT_TRUE(control_->IsDriveReady("E"));
    EXPECT_TRUE(control_->IsEmptyMedia("E:"));
    EXPECT_EQ(359849 * 2048, control_->DiskCapacity("E:\\"));
    EXPECT_EQ(1, control_->GetCdsX());
    EXPECT_EQ("E: ", control_->GetCdsXVal(1).substr(0, 3));
    // The list counts from 1, and its entry, which is longer than a bare letter, must work as a
    // drive string when handed back.
    EXPECT_GT(control_->GetSpeedsX(control_->GetCdsXVal(1)), 0);
    EXPECT_EQ(0, control_->OpenDrive("E"));
    EXPECT_TRUE(control_->IsDriveOpened("E"));
    // A blank disc has no size to give, and the empty event list at the end shows that this -1 is
    // not raised as an error.
    EXPECT_EQ(-1, control_->DiskSize("E"));
    EXPECT_EQ(0, control_->CloseDrive("E"));
    EXPECT_FALSE(control_->IsDriveOpened("E"));
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(UnderAspi, ALetterThatNamesNoDriveIsNoSuchDriveNotTheFirstOne) {
    EXPECT_EQ(velmora::kNoSuchDrive, control_->GetSpeedsX("Q"));
    const std::vector<velmora::testing::Event> events = takeEvents();
    // The error is both returned and raised, and raised just once.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(velmora::kNoSuchDrive, events[0].number);
    EXPECT_FALSE(control_->IsCDRWriter("D"));  // the reader at adapter 0 target 0 is still itself
}

namespace {

// The control's ForceASPI setting: Init takes ASPI only when the host asked for it.
class ForcedAspi : public velmora::testing::Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        velmora::sim_bridge::useSimulatedDrives();
    }
    void TearDown() override {
        sharedCDROM().ChooseInterface(false);
        Machine::TearDown();
    }
};

}  // namespace

TEST_F(ForcedAspi, InitChoosesAspiOnlyWhenTheSettingAsksAndABurnGoesThroughIt) {
    attachWriter('E');
    ASSERT_EQ(0, control_->Init());
    EXPECT_EQ(velmora::transport::kInterfacePassThrough, sharedCDROM().CurrentInterface()) << "the default";

    // Init is what picks the interface, so each change of the setting is followed by another call
    // to it.
    control_->setForceASPI(true);
    ASSERT_EQ(0, control_->Init());
    ASSERT_EQ(velmora::transport::kInterfaceASPI, sharedCDROM().CurrentInterface());
    EXPECT_EQ(1, control_->GetCdsX());
    ASSERT_TRUE(control_->FileAdd(localFile("song.mp3", 100000)));
    // The disc has to stay in the drive, because IsEmptyMedia looks at it after the burn.
    control_->EjectAfterWrite(false);
    control_->Burn("E", 0);
    // The burn goes on while the loop runs, so the report and the events are read only once the
    // state is back to Idle.
    ASSERT_TRUE(loop_.runUntil([&] { return control_->burnState() == velmora::control::BurnState::Idle; }));
    EXPECT_TRUE(control_->lastBurnReport().succeeded());
    EXPECT_EQ("Finished", takeEvents().back().name);
    EXPECT_FALSE(control_->IsEmptyMedia("E"));
    EXPECT_EQ(velmora::transport::kInterfaceASPI, sharedCDROM().CurrentInterface()) << "the burn kept to ASPI";

    control_->setForceASPI(false);
    ASSERT_EQ(0, control_->Init());
    EXPECT_EQ(velmora::transport::kInterfacePassThrough, sharedCDROM().CurrentInterface());
}
