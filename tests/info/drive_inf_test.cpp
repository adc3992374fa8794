// The drive in a simulated recorder as clsDriveInf reads it: identity,
// address, state, timers, capabilities and the speed lists, also for drives
// that refuse pages or list no write speed descriptors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/failure.h"
#include "info/drive_bits.h"
#include "info/drive_inf.h"
#include "mmc/device_control.h"
#include "mmc/drive_pages.h"
#include "tests/support/on_recorder.h"
#include "tests/support/opcodes.h"
#include "tests/support/drive_of.h"

using velmora::testing::driveOf;

namespace info = velmora::info;
namespace mmc = velmora::mmc;
namespace sim = velmora::sim;
using velmora::testing::kDrive;
using velmora::testing::OnRecorder;
using Speeds = std::vector<int16_t>;

namespace {

using namespace velmora::testing::opcodes;

using Drive = OnRecorder;

// Each command as "OP" with the page of a MODE SENSE or the feature of a GET CONFIGURATION.
std::vector<std::string> commandsSent(const sim::CommandLog& log) {
    std::vector<std::string> sent;
    for (const sim::LoggedCommand& c : log.entries()) {
        char text[16];
        if (c.opcode() == 0x5A)
            std::snprintf(text, sizeof text, "5A %02X", c.cdbBytes[2] & 0x3F);
        else if (c.opcode() == 0x46)
            std::snprintf(text, sizeof text, "46 %02X%02X", c.cdbBytes[2], c.cdbBytes[3]);
        else
            std::snprintf(text, sizeof text, "%02X", c.opcode());
        sent.emplace_back(text);
    }
    return sent;
}

sim::DiscSpec ofKindCdRw() {
    sim::DiscSpec spec;
    spec.kind = sim::MediumKind::CdRw;
    return spec;
}

}  // namespace

TEST_F(Drive, SimulatedRecorderDescribed) {
    insert(sim::DiscSpec{});
    info::clsDriveInf d;
    ASSERT_TRUE(d.GetInfo(*driveOf(kDrive), clock_));
    EXPECT_EQ("VELMORA ", d.Vendor());
    EXPECT_EQ("SIM CD-RW DRIVE ", d.Product());
    EXPECT_EQ("1.00", d.Revision());
    EXPECT_EQ(127, d.HostAdapter());     // simulated recorders' own host adapter
    EXPECT_EQ('S' - 'A', d.Target());
    EXPECT_TRUE(d.DiscPresent());
    EXPECT_TRUE(d.DriveClosed());
    EXPECT_FALSE(d.DriveLocked());
    EXPECT_EQ(3000, d.IdleTimer100MS());
    EXPECT_EQ(6000, d.StandbyTimer100MS());
    EXPECT_EQ(60000, d.SpinDownTimerMS());
    EXPECT_EQ(mmc::kInterfaceATAPI, d.PhysicalInterface());
    EXPECT_EQ(mmc::kLoadingTray, d.LoadingMechanism());
    EXPECT_TRUE(d.Lockable());
    EXPECT_TRUE(d.AnalogAudioPlayback());
    EXPECT_TRUE(d.JitterEffectCorrection());
    EXPECT_EQ(2048, d.BufferSizeKB());
    EXPECT_EQ(9173, d.ReadSpeedMax());
    EXPECT_EQ(9173, d.ReadSpeedCur());
    EXPECT_EQ(8467, d.WriteSpeedMax());
    EXPECT_EQ(8467, d.WriteSpeedCur());
    // Reads CD-R, CD-RW, DVD-ROM, C2, CD-DA, ISRC, both Mode 2 forms, multi-session, R-W.
    EXPECT_EQ(info::kReadCDR | info::kReadCDRW | info::kReadDVDROM | info::kReadC2Pointers |
                  info::kReadCDDACommands | info::kReadISRC | info::kReadMode2Form1 | info::kReadMode2Form2 |
                  info::kReadMultiSession | info::kReadRWSupported | info::kReadRWDeinterleaved,
              d.ReadCapabilities());
    // Writes CD-R and CD-RW with test write and underrun protection; track at once,
    // session at once and raw with 96-byte sub-channel, each also as a test.
    EXPECT_EQ(info::kWriteCDR | info::kWriteCDRW | info::kWriteTest | info::kWriteUnderrunProtection |
                  info::kWriteTAO | info::kWriteTAOTest | info::kWriteSAO | info::kWriteSAOTest |
                  info::kWriteRAW96 | info::kWriteRAW96Test,
              d.WriteCapabilities());
    // Names, medium, tray, lock, timers, features, capabilities with the write-mode
    // probes, speeds, interface; the drive named its interface, so no INQUIRY for it.
    const std::vector<std::string> expected = {
        "12", "12", "12", "4A", "00", "5A 2A", "5A 1A", "5A 1A", "5A 0D",
        "46 001E", "46 002A", "46 002B", "46 002F", "46 003B", "46 0028",
        "5A 2A", "55", "55", "55", "55", "55", "55", "55", "55", "5A 2A", "46 0001"};
    EXPECT_EQ(expected, commandsSent(log()));
    // The last accepted probe stays in force: raw, test write, 96-byte sub-channel.
    EXPECT_EQ(0x13, drive_->writeParameters()[2] & 0x1F);
    EXPECT_EQ(0x03, drive_->writeParameters()[4] & 0x0F);
}

TEST_F(Drive, TrayAndMedium) {
    struct Case {
        const char* what;
        sim::DiscSpec spec;
        bool present, closed;
    };
    sim::DiscSpec open;
    open.trayOpen = true;
    sim::DiscSpec none;
    none.kind = sim::MediumKind::None;
    for (const Case& c : {Case{"open tray", open, false, false}, Case{"no disc", none, false, true},
                          Case{"blank CD-R", sim::DiscSpec{}, true, true}}) {
        SCOPED_TRACE(c.what);
        insert(c.spec);
        info::clsDriveInf d;
        ASSERT_TRUE(d.GetInfo(*driveOf(kDrive), clock_));
        EXPECT_EQ(c.present, d.DiscPresent());
        EXPECT_EQ(c.closed, d.DriveClosed());
        EXPECT_EQ(0, clock_.sleeps);
    }
}

TEST_F(Drive, LockedMediumIsReported) {
    insert(sim::DiscSpec{});
    ASSERT_TRUE(mmc::PreventRemoval(*driveOf(kDrive)));
    info::clsDriveInf d;
    ASSERT_TRUE(d.GetInfo(*driveOf(kDrive), clock_));
    EXPECT_TRUE(d.DriveLocked());
}

TEST_F(Drive, RefusedPagesLeaveTheirPropertiesEmpty) {
    insert(sim::DiscSpec{}, "refuse-page:page=2A,count=always");
    info::clsDriveInf d;
    ASSERT_TRUE(d.GetInfo(*driveOf(kDrive), clock_));
    EXPECT_TRUE(d.DriveLocked());   // what an unreadable page means for the lock
    EXPECT_EQ(0, d.ReadCapabilities());
    EXPECT_EQ(0, d.WriteCapabilities() & (info::kWriteCDR | info::kWriteCDRW | info::kWriteTest));
    EXPECT_EQ(0, d.ReadSpeedMax());
    EXPECT_EQ(0, d.WriteSpeedMax());
    EXPECT_EQ(0, d.BufferSizeKB());
    EXPECT_FALSE(d.Lockable());
    EXPECT_EQ(3000, d.IdleTimer100MS());
    EXPECT_EQ(Speeds{}, d.GetReadSpeeds(*driveOf(kDrive)));
    try {
        (void)d.GetWriteSpeeds(*driveOf(kDrive));
        FAIL() << "no failure";
    } catch (const velmora::Failure& f) {
        EXPECT_EQ(velmora::kSubscriptOutOfRange, f.number());
        EXPECT_NE(std::string::npos, f.description().find("drive S")) << f.description();
    }

    insert(sim::DiscSpec{}, "refuse-page:page=0D,count=always;refuse-page:page=1A,count=always");
    info::clsDriveInf timers;
    ASSERT_TRUE(timers.GetInfo(*driveOf(kDrive), clock_));
    EXPECT_EQ(-1, timers.SpinDownTimerMS());
    EXPECT_EQ(0, timers.IdleTimer100MS());
    EXPECT_EQ(0, timers.StandbyTimer100MS());
    EXPECT_EQ(9173, timers.ReadSpeedMax());
}

TEST_F(Drive, InterfaceFromInquiryWhenTheDriveNamesNone) {
    insert(sim::DiscSpec{}, "refuse:op=46");
    info::clsDriveInf d;
    ASSERT_TRUE(d.GetInfo(*driveOf(kDrive), clock_));
    EXPECT_EQ(mmc::kInterfaceATAPI, d.PhysicalInterface());
    EXPECT_EQ(4u, count(kOpInquiry));
    EXPECT_EQ(0, d.ReadCapabilities() & info::kReadCDText);
}

TEST_F(Drive, SpeedListsFromDescriptors) {
    insert(sim::DiscSpec{});
    info::clsDriveInf d;
    // 8467 kB/s is listed with constant angular velocity; the list ends with the maximum.
    EXPECT_EQ((Speeds{8467, 7056, 5645, 4234, 2822, 1411, 8467}), d.GetWriteSpeeds(*driveOf(kDrive)));
    EXPECT_EQ((Speeds{708, 1416, 2124, 2832, 3540, 4248, 4956, 5664, 6372, 7080, 7788, 8496, 9173}),
              d.GetReadSpeeds(*driveOf(kDrive)));

    insert(ofKindCdRw());
    EXPECT_EQ((Speeds{1764, 1411, 1764}), d.GetWriteSpeeds(*driveOf(kDrive)));
}

TEST_F(Drive, SpeedListsWithoutDescriptors) {
    struct Case {
        uint16_t max;
        Speeds write, read;
    };
    const Speeds ten = {708, 1416, 2124, 2832, 3540, 4248, 4956, 5664, 6372, 7056};
    for (const Case& c : {Case{7056, ten, ten}, Case{1764, {708, 1764}, {708, 1764}},
                          Case{1056, {1056}, {1056}}, Case{150, {0}, {150}}}) {
        SCOPED_TRACE(c.max);
        insertNoDescriptorDrive(c.max, c.max);
        info::clsDriveInf d;
        EXPECT_EQ(c.write, d.GetWriteSpeeds(*driveOf(kDrive)));
        EXPECT_EQ(c.read, d.GetReadSpeeds(*driveOf(kDrive)));
        ASSERT_TRUE(d.GetInfo(*driveOf(kDrive), clock_));
        EXPECT_EQ(c.max, d.ReadSpeedMax());
        EXPECT_EQ(c.max, d.WriteSpeedMax());
    }
}
