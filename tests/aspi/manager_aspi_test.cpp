// The drive manager under ASPI: the shared transport loads libwnaspi32.so by
// name (found through the test's run path) and reaches simulated recorders
// through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/clock.h"
#include "mmc/speeds.h"
#include "tests/support/sim_discs.h"
#include "sim_bridge/simulated_drives.h"
#include "transport/cdrom.h"
#include "drives/manager.h"
#include "tests/support/drive_of.h"

using velmora::testing::driveOf;

namespace {

using velmora::drives::clsManager;
using velmora::transport::sharedCDROM;
namespace platform = velmora::transport::platform;

// The identifier is two raw bytes, not digits: id(0, 1) holds the bytes 0 and 1. The brace list
// keeps the zero byte, which a C string would end at.
std::string id(uint8_t hostAdapter, uint8_t target) { return {char(hostAdapter), char(target)}; }

// Works on the process-wide transport, so each test has to start from, and leave behind, a table
// without drives.
class ManagerAspi : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string d = discs_.make("d.disc"), f = discs_.make("f.disc");
        velmora::sim_bridge::useSimulatedDrives();
        // Drives already in the table go first; otherwise they would show up in the drive list and
        // could shift the targets that the tests expect for D and F.
        for (const auto& entry : sharedCDROM().devices().entries()) sharedCDROM().detach(entry.letter);
        sharedCDROM().attach('D', velmora::sim_bridge::discSource(d));
        sharedCDROM().attach('F', velmora::sim_bridge::discSource(f));
        ASSERT_TRUE(manager_.Init(true));
    }
    void TearDown() override {
        // The manager is shut down while D and F are still attached; only then is the shared table
        // emptied.
        manager_.Init(false);
        for (const auto& entry : sharedCDROM().devices().entries()) sharedCDROM().detach(entry.letter);
    }

    velmora::testing::SimDiscs discs_;
    velmora::FakeClock clock_;
    clsManager manager_{clock_};
};

TEST_F(ManagerAspi, InterfaceAndIdentifiers) {
    EXPECT_EQ(manager_.CurrentInterface(), 1);
    EXPECT_TRUE(manager_.ASPISupport());
    EXPECT_EQ(manager_.GetCDVDROMs(), (std::vector<std::string>{"D", "F", ""}));
    // Under ASPI the targets here are 0 for D and 1 for F, their places among the attached drives
    // and not their letter indexes 3 and 5. A letter is accepted in lower case or as a root path.
    EXPECT_EQ(manager_.DrvChr2DrvID("F:\\"), id(0, 1));
    EXPECT_EQ(manager_.DrvChr2DrvID("d"), id(0, 0));
    EXPECT_EQ(manager_.DrvID2DrvChr(id(0, 1)), "F");
}

// The steps depend on each other: the lock makes the first unload fail, and only after the unlock
// does the second one leave the drive without a medium, which the sense code 0x3A reports. Loading
// at the end restores readiness.
TEST_F(ManagerAspi, DriveActionsReachTheDrive) {
    const std::string d = manager_.DrvChr2DrvID("D");
    EXPECT_TRUE(manager_.TestUnitReady(d));
    EXPECT_TRUE(manager_.LockDrive(d));
    EXPECT_FALSE(manager_.UnLoadDrive(d));  // refused while locked
    EXPECT_EQ(manager_.driveFor(d)->last().sense.asc(), 0x53);  // the drive's own answer
    EXPECT_TRUE(manager_.UnLockDrive(d));
    EXPECT_TRUE(manager_.UnLoadDrive(d));
    EXPECT_FALSE(manager_.TestUnitReady(d));
    EXPECT_EQ(manager_.driveFor(d)->last().sense.asc(), 0x3A);
    EXPECT_TRUE(manager_.LoadDrive(d));
    EXPECT_TRUE(manager_.TestUnitReady(d));
}

TEST_F(ManagerAspi, SpeedIsSetOnTheDrive) {
    const std::string d = manager_.DrvChr2DrvID("D");
    EXPECT_TRUE(manager_.SetCDRomSpeed(d, 65535, 7056));
    // The speed is read back through the drive, so a manager that merely accepted the call would
    // fail here. 7056 kB/s is 40 times the CD base rate of 176.4 kB/s.
    EXPECT_EQ(velmora::mmc::GetMaxSpeeds(*manager_.driveFor(d)).WriteCur, 7056);
}

}  // namespace
