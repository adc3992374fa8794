// The figures a drive information object derives: capability bit sets from the
// page and the feature answers, the spin-down table and the read speed list.
#include <gtest/gtest.h>

#include <vector>

#include "info/drive_bits.h"

namespace info = velmora::info;
namespace mmc = velmora::mmc;
using Caps = mmc::DriveCapabilities;

namespace {

struct FieldBit {
    bool Caps::*field;
    int32_t bit;
};

}  // namespace

TEST(CapabilityBits, EachPageFlagSetsItsOwnReadBit) {
    const FieldBit cases[] = {
        {&Caps::CDRRead, info::kReadCDR},
        {&Caps::CDRWRead, info::kReadCDRW},
        {&Caps::DVDRRead, info::kReadDVDR},
        {&Caps::DVDRAMRead, info::kReadDVDRAM},
        {&Caps::DVDROMRead, info::kReadDVDROM},
        {&Caps::C2Pointers, info::kReadC2Pointers},
        {&Caps::CDDACommands, info::kReadCDDACommands},
        {&Caps::BarCode, info::kReadBarCode},
        {&Caps::ISRC, info::kReadISRC},
        {&Caps::Mode2Form1, info::kReadMode2Form1},
        {&Caps::Mode2Form2, info::kReadMode2Form2},
        {&Caps::MultiSession, info::kReadMultiSession},
        {&Caps::RWSupported, info::kReadRWSupported},
        {&Caps::RWDeinterleaved, info::kReadRWDeinterleaved},
        {&Caps::RWInLeadIn, info::kReadRWInLeadIn},
        {&Caps::UPC, 0},  // not carried into the bit set
        {&Caps::CDRWrite, 0},
    };
    for (const FieldBit& c : cases) {
        Caps caps;
        caps.*c.field = true;
        EXPECT_EQ(c.bit, info::readCapabilitiesFrom(caps, {})) << "bit " << std::hex << c.bit;
    }
}

TEST(CapabilityBits, EachPageFlagAndProbeSetsItsOwnWriteBit) {
    const FieldBit cases[] = {
        {&Caps::CDRWrite, info::kWriteCDR},
        {&Caps::CDRWWrite, info::kWriteCDRW},
        {&Caps::DVDRWrite, info::kWriteDVDR},
        {&Caps::DVDRAMWrite, info::kWriteDVDRAM},
        {&Caps::TestWrite, info::kWriteTest},
        {&Caps::BufferUnderrunProtection, info::kWriteUnderrunProtection},
        {&Caps::TrackAtOnce, info::kWriteTAO},
        {&Caps::TrackAtOnceTest, info::kWriteTAOTest},
        {&Caps::SessionAtOnce, info::kWriteSAO},
        {&Caps::SessionAtOnceTest, info::kWriteSAOTest},
        {&Caps::RAW16, info::kWriteRAW16},
        {&Caps::RAW16Test, info::kWriteRAW16Test},
        {&Caps::RAW96, info::kWriteRAW96},
        {&Caps::RAW96Test, info::kWriteRAW96Test},
        {&Caps::CDRRead, 0},
    };
    for (const FieldBit& c : cases) {
        Caps caps;
        caps.*c.field = true;
        EXPECT_EQ(c.bit, info::writeCapabilitiesFrom(caps, {})) << "bit " << std::hex << c.bit;
    }
}

TEST(CapabilityBits, FeatureAnswersSetReadAndWriteBits) {
    using F = info::DriveFeatures;
    struct Case {
        info::FeatureAnswer F::*feature;
        uint8_t data;
        int32_t read, write;
    };
    const Case cases[] = {
        {&F::CDRead, 0x01, info::kReadCDText, 0},
        {&F::CDRead, 0x02, 0, 0},
        {&F::DVDPlusRW, 0x00, info::kReadDVDPlusRW, 0},
        {&F::DVDPlusRW, 0x01, info::kReadDVDPlusRW, info::kWriteDVDPlusRW},
        {&F::DVDPlusR, 0x01, info::kReadDVDPlusR, info::kWriteDVDPlusR},
        {&F::DVDRWrite, 0x01, 0, 0},
        {&F::DVDRWrite, 0x02, 0, info::kWriteDVDRW},
        {&F::DVDPlusRDL, 0x01, info::kReadDVDPlusRDL, info::kWriteDVDPlusRDL},
        {&F::MRW, 0x01, info::kReadMRW, info::kWriteMRW},
    };
    for (const Case& c : cases) {
        F reported;
        reported.*c.feature = {true, c.data};
        EXPECT_EQ(c.read, info::readCapabilitiesFrom({}, reported));
        EXPECT_EQ(c.write, info::writeCapabilitiesFrom({}, reported));
        // A data byte of a feature the drive did not report counts for nothing.
        F absent;
        absent.*c.feature = {false, c.data};
        EXPECT_EQ(0, info::readCapabilitiesFrom({}, absent));
        EXPECT_EQ(0, info::writeCapabilitiesFrom({}, absent));
    }
}

TEST(SpinDown, TimerCodesGiveMilliseconds) {
    const std::pair<uint8_t, int32_t> table[] = {{0, -1},      {1, 125},     {4, 1000},     {9, 32000},
                                                 {10, 60000},  {11, 120000}, {15, 1920000}};
    for (auto [code, ms] : table) EXPECT_EQ(ms, info::spinDownFromTimerCode(code)) << int(code);
    // Reserved bits set: no code of the table.
    EXPECT_FALSE(info::spinDownFromTimerCode(16));
    EXPECT_FALSE(info::spinDownFromTimerCode(0x1A));
}

TEST(ReadSpeeds, ListFromMaximum) {
    using List = std::vector<int16_t>;
    EXPECT_EQ((List{708, 1416, 2124, 2832, 3540, 4248, 4956, 5664, 6372, 7056}), info::readSpeedsFromMaximum(7056));
    EXPECT_EQ((List{708, 1764}), info::readSpeedsFromMaximum(1764));   // m = 10
    EXPECT_EQ((List{708, 1408}), info::readSpeedsFromMaximum(1408));   // m = 8: 4 <= m - 4
    // Slow drives: only the maximum.
    EXPECT_EQ((List{1407}), info::readSpeedsFromMaximum(1407));        // m = 7
    EXPECT_EQ((List{1056}), info::readSpeedsFromMaximum(1056));        // m = 6
    EXPECT_EQ((List{706}), info::readSpeedsFromMaximum(706));          // m = 4
    EXPECT_EQ((List{150}), info::readSpeedsFromMaximum(150));          // m = 0
    // A drive that gives no maximum (or no page at all) offers no speeds.
    EXPECT_EQ(List{}, info::readSpeedsFromMaximum(0));
}

TEST(ReadSpeeds, NoZeroEntriesAndStrictlyRising) {
    for (int32_t max = 1; max <= 32767; max += 37) {
        const std::vector<int16_t> list = info::readSpeedsFromMaximum(int16_t(max));
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(max, list.back());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_GT(list[i], 0) << max;
            if (i > 0) {
                EXPECT_LT(list[i - 1], list[i]) << max;
            }
        }
    }
}
