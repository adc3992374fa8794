// The drive manager under pass-through, on the shared transport with
// simulated recorders attached to letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/clock.h"
#include "tests/support/sim_discs.h"
#include "sim_bridge/simulated_drives.h"
#include "transport/cdrom.h"
#include "drives/manager.h"

namespace {

using velmora::drives::clsManager;
using velmora::transport::sharedCDROM;

constexpr uint8_t kSetCdSpeed = 0xBB;

// The shared transport outlives each test, so recorders are detached both before and after one; a
// letter left attached would show up in the next test's drive list.
class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : sharedCDROM().devices().entries()) sharedCDROM().detach(entry.letter);
    }
    // Runs before the members are destroyed, so the recorders leave the transport while the folder
    // of disc files still exists.
    void TearDown() override {
        for (const auto& entry : sharedCDROM().devices().entries()) sharedCDROM().detach(entry.letter);
        sharedCDROM().Goodbye();
    }
    // The disc file takes its name from the letter ("D.disc"). The returned pointer is the
    // attached recorder itself, so a test can check its state and log without going through the
    // manager.
    std::shared_ptr<velmora::sim::Drive> attach(char letter) {
        auto drive = discs_.drive(std::string(1, letter) + ".disc");
        velmora::sim_bridge::attachRecorder(sharedCDROM(), letter, drive);
        return drive;
    }

    velmora::testing::SimDiscs discs_;
    velmora::FakeClock clock_;
    // Built from `clock_`, so it must stay declared after it.
    clsManager manager_{clock_};
};

TEST_F(Manager, ListsTheDrivesFollowedByOneEmptyElement) {
    EXPECT_EQ(manager_.GetCDVDROMs(), std::vector<std::string>{""});
    // Attached in reverse, so the expected D before F shows an order by letter, not by arrival.
    attach('F');
    attach('D');
    EXPECT_EQ(manager_.GetCDVDROMs(), (std::vector<std::string>{"D", "F", ""}));
    EXPECT_TRUE(manager_.IsCDVDDrive("f:\\"));
    EXPECT_FALSE(manager_.IsCDVDDrive("E"));
}

TEST_F(Manager, UnderPassThroughTheIdentifierIsTheLetter) {
    attach('F');
    ASSERT_TRUE(manager_.Init());
    EXPECT_EQ(manager_.CurrentInterface(), 2);
    EXPECT_TRUE(manager_.SPTISupport());
    EXPECT_EQ(manager_.DrvChr2DrvID("F:\\"), "F");
    EXPECT_EQ(manager_.DrvID2DrvChr("F:\\"), "F:\\");
}

// The steps build on each other: the lock makes the first unload fail, and the second succeeds
// only after the unlock. Results are checked on the recorder as well as in the manager's return
// values.
TEST_F(Manager, DriveActionsReachTheDrive) {
    auto drive = attach('D');
    EXPECT_TRUE(manager_.TestUnitReady("D"));
    EXPECT_TRUE(manager_.LockDrive("D"));
    EXPECT_TRUE(drive->locked());
    EXPECT_FALSE(manager_.UnLoadDrive("D"));  // refused while locked
    EXPECT_EQ(manager_.driveFor("D")->last().sense.asc(), 0x53);  // the drive's own answer
    EXPECT_TRUE(manager_.UnLockDrive("D"));
    EXPECT_FALSE(drive->locked());
    EXPECT_TRUE(manager_.UnLoadDrive("D"));
    EXPECT_TRUE(drive->disc().trayOpen);
    EXPECT_FALSE(manager_.TestUnitReady("D"));
    EXPECT_TRUE(manager_.LoadDrive("D"));
    EXPECT_FALSE(drive->disc().trayOpen);
    EXPECT_TRUE(manager_.TestUnitReady("D"));
}

TEST_F(Manager, SpeedRotationControlComesFromTheDrivesSpeedList) {
    auto drive = attach('D');
    // `byte1` is the expected byte 1 of the command, which carries the rotation control; 1234 is
    // not a listed speed, yet is still sent as asked, with 0 there.
    struct Case {
        int32_t write;
        uint8_t byte1;
    };
    // The recorder lists 8467 kB/s with constant angular velocity and 7056 without.
    for (Case c : {Case{8467, 1}, Case{7056, 0}, Case{1234, 0}}) {
        // Leaves only this round's commands to count.
        drive->log().clear();
        EXPECT_TRUE(manager_.SetCDRomSpeed("D", 65535, c.write)) << c.write;
        auto sent = drive->log().withOpcode(kSetCdSpeed);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cdbBytes[1], c.byte1) << c.write;
        EXPECT_EQ(sent[0].cdbBytes[2], 0xFF);
        EXPECT_EQ(sent[0].cdbBytes[3], 0xFF);
        // Big-endian: 8467 is 0x2113, sent as 0x21 then 0x13.
        EXPECT_EQ((sent[0].cdbBytes[4] << 8) | sent[0].cdbBytes[5], c.write);
    }
}

}  // namespace
