// A command that outlives its time limit under ASPI: the transport aborts the
// request and gives False with the sense unchanged, and the drive stays usable.
// The drive is /dev/sr0 from the SG_IO shim, paced at a small fraction of real
// speed, so that flushing a written track takes about four seconds.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "sim/disc.h"
#include "transport/cdrom.h"

namespace {

using velmora::transport::cCDROM;
using velmora::transport::kDirectionIn;
using velmora::transport::kDirectionOut;
namespace platform = velmora::transport::platform;

constexpr uint8_t kModeSense10 = 0x5A, kModeSelect10 = 0x55, kSetCdSpeed = 0xBB, kWrite10 = 0x2A,
                  kSynchronizeCache = 0x35;
constexpr uint16_t kBlocks = 20;

class AspiTimeout : public ::testing::Test {
protected:
    void SetUp() override {
        const char* disc = std::getenv("VELMORA_SIM_DISC");
        if (!disc) GTEST_SKIP() << "runs with the SG_IO shim preloaded (ctest)";
        velmora::sim::createDisc(disc, {});
        ASSERT_TRUE(transport_.ChooseInterface(true));
        drive_ = transport_.DrvIDFromDrvChr("D");
    }
    bool exec(std::vector<uint8_t> cdb, int32_t direction, std::vector<uint8_t>* data, bool longWait, int32_t seconds) {
        return transport_.ExecCMD(drive_, cdb.data(), int16_t(cdb.size()), longWait, direction,
                                  data ? data->data() : nullptr, data ? int32_t(data->size()) : 0, seconds);
    }
    // Track-at-once, mode 1, 2048-byte blocks, written at 1411 kB/s.
    void prepareWriting() {
        std::vector<uint8_t> page(64);
        ASSERT_TRUE(exec({kModeSense10, 0x08, 0x05, 0, 0, 0, 0, 0, 64, 0}, kDirectionIn, &page, false, 5));
        const size_t length = std::min<size_t>(2 + velmora::bytes::getBe16(page.data()), page.size());
        page.resize(length);
        page[0] = page[1] = 0;
        page[8 + 2] = (page[8 + 2] & 0xF0) | 0x01;
        page[8 + 3] = (page[8 + 3] & 0xF0) | 0x04;
        page[8 + 4] = (page[8 + 4] & 0xF0) | 0x08;
        ASSERT_TRUE(exec({kModeSelect10, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(length), 0}, kDirectionOut, &page, true, 5));
        ASSERT_TRUE(exec({kSetCdSpeed, 0, 0xFF, 0xFF, 0x05, 0x83, 0, 0, 0, 0, 0, 0}, kDirectionOut, nullptr, false, 5));
    }

    int yields_ = 0;
    cCDROM transport_{{platform::DeviceTable::fromSystem(), VELMORA_ASPI_PROVIDER, [this] { ++yields_; }}};
    std::string drive_;
};

TEST_F(AspiTimeout, RequestPastItsLimitIsAbortedAndTheDriveStaysUsable) {
    prepareWriting();
    std::vector<uint8_t> blocks(size_t(kBlocks) * 2048, 0x5A);
    ASSERT_TRUE(exec({kWrite10, 0, 0, 0, 0, 0, 0, 0, kBlocks, 0}, kDirectionOut, &blocks, false, 5));
    ASSERT_FALSE(exec({0xFF, 0, 0, 0, 0, 0}, kDirectionIn, nullptr, false, 5));
    ASSERT_EQ(transport_.LastASC(), 0x20);

    // Flushing twenty blocks at this pace takes longer than one second.
    EXPECT_FALSE(exec({kSynchronizeCache, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDirectionIn, nullptr, false, 1));
    EXPECT_EQ(transport_.LastSK(), 5);
    EXPECT_EQ(transport_.LastASC(), 0x20);

    // The next command waits until the drive has finished, then completes. With the long-wait
    // flag the transport has no limit and lets the host run while it waits.
    EXPECT_TRUE(exec({0, 0, 0, 0, 0, 0}, kDirectionIn, nullptr, true, 1));
    EXPECT_EQ(transport_.LastSK(), 0);
    EXPECT_GT(yields_, 0);
}

}  // namespace
