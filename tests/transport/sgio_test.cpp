// The Linux pass-through for real: with the SG_IO shim preloaded, /dev/sr0 is a
// simulated recorder, and every command goes through open(2) and ioctl(SG_IO).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "sim/disc.h"
#include "transport/cdrom.h"

namespace {

using velmora::transport::cCDROM;
using velmora::transport::kDirectionIn;
using velmora::transport::kDirectionOut;
namespace platform = velmora::transport::platform;

constexpr uint8_t kInquiry = 0x12, kModeSense10 = 0x5A, kModeSelect10 = 0x55;
constexpr uint8_t kWriteParametersPage = 0x05;

class SgIo : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests work on the same disc file. Without the variable
    // nothing is created and SetUp skips each test.
    static void SetUpTestSuite() {
        if (const char* disc = std::getenv("VELMORA_SIM_DISC")) velmora::sim::createDisc(disc, {});
    }
    void SetUp() override {
        if (!std::getenv("VELMORA_SIM_DISC")) GTEST_SKIP() << "runs with the SG_IO shim preloaded (ctest)";
    }
    // The allocation length goes into the command and is independent of the buffer length, so a
    // test can ask for fewer bytes than it has room for.
    bool inquiry(cCDROM& t, const std::string& id, uint8_t* data, int32_t length, uint8_t allocation) {
        std::array<uint8_t, 6> cdb{kInquiry, 0, 0, 0, allocation, 0};
        return t.ExecCMD(id, cdb.data(), 6, false, kDirectionIn, data, length, 5);
    }
};

TEST_F(SgIo, ShimDeviceIsFoundAsDriveD) {
    std::optional<platform::DriveEntry> d = platform::DeviceTable::fromSystem().find('D');
    ASSERT_TRUE(d);
    EXPECT_EQ(d->source, platform::DriveSource::device("/dev/sr0"));
}

TEST_F(SgIo, CommandsSenseAndShortTransfersThroughTheIoctl) {
    // The library named here is not expected to exist, which leaves pass-through, reported as
    // interface 2.
    cCDROM transport({platform::DeviceTable::fromSystem(), "libvelmora-absent-aspi.so", {}});
    ASSERT_TRUE(transport.ChooseInterface());
    EXPECT_EQ(transport.CurrentInterface(), 2);
    EXPECT_EQ(transport.CDROMGetName("d:", 7), "VELMORA SIM CD-RW DRIVE 1.00");

    // The remaining bytes are zero. Operation code FFh is unknown to the drive, which answers
    // 5/20, an illegal request.
    std::array<uint8_t, 6> unknown{0xFF};
    EXPECT_FALSE(transport.ExecCMD("D", unknown.data(), 6, false, kDirectionIn, nullptr, 0, 5));
    EXPECT_EQ(transport.LastSK(), 5);
    EXPECT_EQ(transport.LastASC(), 0x20);
    EXPECT_FALSE(inquiry(transport, "Q", nullptr, 0, 0));  // no drive: the sense stays
    EXPECT_EQ(transport.LastASC(), 0x20);

    // The drive sends 36 bytes into a 96-byte transfer: the residual says so.
    std::array<uint8_t, 96> data{};
    EXPECT_TRUE(inquiry(transport, "D", data.data(), int32_t(data.size()), 36));
    // Of 96 bytes offered, 60 are left over, and 96 - 60 is 36. The success also resets the sense
    // key from the earlier 5 to 0.
    EXPECT_EQ(transport.LastTransferred(), 36);
    EXPECT_EQ(transport.LastSK(), 0);
    EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "VELMORA ");

    EXPECT_EQ(transport.HAIDFromDrvChr("D").size(), 2u);
    transport.Goodbye();
    // The transport stays usable after Goodbye: the next command works without choosing an
    // interface again.
    EXPECT_TRUE(inquiry(transport, "d", data.data(), 36, 36));
}

// Reads a mode page, changes one field, sends it back and reads it again, so both data directions
// are covered.
TEST_F(SgIo, DataTravelsToTheDrive) {
    cCDROM transport({platform::DeviceTable::fromSystem(), "libvelmora-absent-aspi.so", {}});
    std::array<uint8_t, 64> page{};
    // 0x08 in byte 1 asks for no block descriptors, so the page starts directly after the 8-byte
    // header. The buffer size lands in byte 8, the low half of the allocation length, and byte 9
    // stays zero.
    std::array<uint8_t, 10> sense{kModeSense10, 0x08, kWriteParametersPage, 0, 0, 0, 0, 0, uint8_t(page.size())};
    ASSERT_TRUE(transport.ExecCMD("D", sense.data(), 10, false, kDirectionIn, page.data(), int32_t(page.size()), 5));
    // The mode data length does not count its own two bytes, hence the 2. The result is capped at
    // the buffer, since a drive may report more than was transferred.
    const int32_t length = std::min<int32_t>(2 + ((page[0] << 8) | page[1]), int32_t(page.size()));
    ASSERT_GT(length, 8 + 2);
    page[0] = page[1] = 0;  // the mode data length is reserved in MODE SELECT
    // Offset 8 skips the header, and 4 is the byte within the page. The upper four bits belong to
    // other fields and are kept.
    page[8 + 4] = (page[8 + 4] & 0xF0) | 0x0A;  // data block type 10: mode 1, 2048 bytes
    // 0x10 in byte 1 states that the data follows the standard page format.
    std::array<uint8_t, 10> select{kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(length)};
    EXPECT_TRUE(transport.ExecCMD("D", select.data(), 10, true, kDirectionOut, page.data(), length, 5))
        << transport.LastSK() << "/" << transport.LastASC();
    std::array<uint8_t, 64> again{};
    // Reads into a fresh buffer, so the value checked next can only have come from the drive.
    ASSERT_TRUE(transport.ExecCMD("D", sense.data(), 10, false, kDirectionIn, again.data(), int32_t(again.size()), 5));
    EXPECT_EQ(again[8 + 4] & 0x0F, 0x0A);
}

}  // namespace
