// What a drive's answers mean to the drive information: the capability bit sets
// of a few drives' capabilities pages and feature answers, the spin-down time of a
// timer code and the read speed list of a maximum read speed.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "common/bytes.h"
#include "info/drive_bits.h"
#include "mmc/drive_pages.h"

namespace info = velmora::info;
namespace mmc = velmora::mmc;
namespace bytes = velmora::bytes;

namespace {

// A MODE SENSE(10) answer for page 2Ah (block descriptors off) with the page bytes given
// (page byte n at index n; bytes 0 and 1 are filled in), as a drive sends it.
std::vector<uint8_t> capabilitiesPage(std::map<size_t, uint8_t> pageBytes) {
    std::vector<uint8_t> answer(8 + 32, 0);
    for (const auto& [n, value] : pageBytes) answer.at(8 + n) = value;
    answer[8] = 0x2A;
    answer[9] = 30;
    bytes::putBe16(&answer[0], uint16_t(answer.size() - 2));
    return answer;
}

// What a drive answered to GET CONFIGURATION for one feature (request type 2): the
// descriptor of `answered` with first data byte `data`, and how the asker reads it.
info::FeatureAnswer featureAnswer(uint16_t asked, uint16_t answered, uint8_t data) {
    std::vector<uint8_t> answer(16, 0);
    bytes::putBe32(&answer[0], 12);
    bytes::putBe16(&answer[8], answered);
    answer[11] = 4;
    answer[12] = data;
    info::FeatureAnswer f;
    f.reported = mmc::featureReported(answer, asked);
    if (f.reported) f.data = mmc::featureDataByte(answer);
    return f;
}

struct Meaning {
    int32_t read, write;
};

Meaning meaningOf(const std::vector<uint8_t>& page, const info::DriveFeatures& features = {},
                  bool trackAtOnceAccepted = false) {
    mmc::DriveCapabilities caps = mmc::capabilitiesFromPage(page);
    caps.TrackAtOnce = trackAtOnceAccepted;
    return {info::readCapabilitiesFrom(caps, features), info::writeCapabilitiesFrom(caps, features)};
}

bool writesCD(const Meaning& m) { return (m.write & (info::kWriteCDR | info::kWriteCDRW)) != 0; }

}  // namespace

TEST(DriveAnswers, AReaderReadsRecordableCDsAndWritesNothing) {
    // Reads CD-R and CD-RW (byte 2), audio, both Mode 2 forms and multi-session (byte 4), CD-DA (byte 5).
    const Meaning m = meaningOf(capabilitiesPage({{2, 0x03}, {4, 0x71}, {5, 0x01}}));
    EXPECT_EQ(info::kReadCDR | info::kReadCDRW | info::kReadMode2Form1 | info::kReadMode2Form2 |
                  info::kReadMultiSession | info::kReadCDDACommands,
              m.read);
    EXPECT_EQ(0, m.write);
    EXPECT_FALSE(writesCD(m));
}

TEST(DriveAnswers, ARecorderWithUnderrunProtectionThatTakesTrackAtOnce) {
    // Writes CD-R, CD-RW and test writes (byte 3), buffer underrun protection (byte 4 bit 7).
    const Meaning m = meaningOf(capabilitiesPage({{2, 0x03}, {3, 0x07}, {4, 0x80}}), {}, true);
    EXPECT_EQ(info::kWriteCDR | info::kWriteCDRW | info::kWriteTest | info::kWriteUnderrunProtection |
                  info::kWriteTAO,
              m.write);
    EXPECT_TRUE(writesCD(m));
    // A CD-RW writer that cannot write CD-R still writes CDs.
    EXPECT_TRUE(writesCD(meaningOf(capabilitiesPage({{3, 0x02}}))));
}

TEST(DriveAnswers, AComboDriveNamesItsDVDPlusKindsInFeatures) {
    info::DriveFeatures f;
    f.CDRead = featureAnswer(info::kFeatureCDRead, info::kFeatureCDRead, 0x01);            // reads CD-Text
    f.DVDPlusRW = featureAnswer(info::kFeatureDVDPlusRW, info::kFeatureDVDPlusRW, 0x01);   // writes DVD+RW
    f.DVDPlusR = featureAnswer(info::kFeatureDVDPlusR, info::kFeatureDVDPlusR, 0x00);      // reads DVD+R only
    f.DVDRWrite = featureAnswer(info::kFeatureDVDRWrite, info::kFeatureDVDRWrite, 0x02);   // writes DVD-RW
    // Asked for DVD+R Dual Layer, the drive answers with the next feature it has: not the one asked.
    f.DVDPlusRDL = featureAnswer(info::kFeatureDVDPlusRDL, 0x0040, 0x01);
    const Meaning m = meaningOf(capabilitiesPage({{2, 0x1B}, {3, 0x13}}), f);
    EXPECT_EQ(info::kReadCDR | info::kReadCDRW | info::kReadDVDROM | info::kReadDVDR | info::kReadCDText |
                  info::kReadDVDPlusRW | info::kReadDVDPlusR,
              m.read);
    EXPECT_EQ(info::kWriteCDR | info::kWriteCDRW | info::kWriteDVDR | info::kWriteDVDPlusRW | info::kWriteDVDRW,
              m.write);
}

TEST(DriveAnswers, ARefusedPageAndUnansweredFeaturesMeanNoCapabilities) {
    // A rejected MODE SENSE leaves the zeroed buffer; a rejected GET CONFIGURATION likewise.
    info::DriveFeatures f;
    f.DVDPlusRW = featureAnswer(info::kFeatureDVDPlusRW, 0x0000, 0x01);
    const Meaning m = meaningOf(std::vector<uint8_t>(33, 0), f);
    EXPECT_EQ(0, m.read);
    EXPECT_EQ(0, m.write);
    EXPECT_FALSE(writesCD(m));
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
