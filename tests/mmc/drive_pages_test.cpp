// Reading what a drive reports about itself: the capabilities page bits and
// fields, the Core feature's interface, the power timers and single-feature
// answers, also when the answer claims less than the buffer holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "common/bytes.h"
#include "mmc/drive_pages.h"

namespace mmc = velmora::mmc;
namespace bytes = velmora::bytes;
using Caps = mmc::DriveCapabilities;

namespace {

// A MODE SENSE(10) answer with block descriptors off: header, then the page bytes.
std::vector<uint8_t> modeAnswer(uint8_t page, std::vector<uint8_t> pageBytes, size_t bufferSize = 0) {
    pageBytes.at(0) = page;
    pageBytes.at(1) = uint8_t(pageBytes.size() - 2);
    std::vector<uint8_t> a(8 + pageBytes.size(), 0);
    std::copy(pageBytes.begin(), pageBytes.end(), a.begin() + 8);
    bytes::putBe16(&a[0], uint16_t(a.size() - 2));
    if (bufferSize) a.resize(bufferSize, 0);
    return a;
}

std::vector<uint8_t> capabilitiesAnswer(size_t pageByte, uint8_t value) {
    std::vector<uint8_t> p(32, 0);
    p.at(pageByte) = value;
    return modeAnswer(0x2A, p, 33);
}

// A GET CONFIGURATION answer holding one feature descriptor.
std::vector<uint8_t> featureAnswer(uint16_t code, std::vector<uint8_t> data, size_t bufferSize = 16) {
    std::vector<uint8_t> a(12 + data.size(), 0);
    bytes::putBe16(&a[8], code);
    a[10] = 0x03;
    a[11] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), a.begin() + 12);
    bytes::putBe32(&a[0], uint32_t(a.size() - 4));
    a.resize(bufferSize, 0);
    return a;
}

}  // namespace

TEST(CapabilitiesPage, EachBitLandsInItsField) {
    struct Case {
        size_t pageByte;
        uint8_t bit;
        bool Caps::*field;
    };
    const Case cases[] = {
        {2, 0, &Caps::CDRRead},       {2, 1, &Caps::CDRWRead},          {2, 3, &Caps::DVDROMRead},
        {2, 4, &Caps::DVDRRead},      {2, 5, &Caps::DVDRAMRead},        {3, 0, &Caps::CDRWrite},
        {3, 1, &Caps::CDRWWrite},     {3, 2, &Caps::TestWrite},         {3, 4, &Caps::DVDRWrite},
        {3, 5, &Caps::DVDRAMWrite},   {4, 0, &Caps::AnalogAudioPlayback}, {4, 4, &Caps::Mode2Form1},
        {4, 5, &Caps::Mode2Form2},    {4, 6, &Caps::MultiSession},      {4, 7, &Caps::BufferUnderrunProtection},
        {5, 0, &Caps::CDDACommands},  {5, 1, &Caps::CDDAStreamAccurate}, {5, 2, &Caps::RWSupported},
        {5, 3, &Caps::RWDeinterleaved}, {5, 4, &Caps::C2Pointers},      {5, 5, &Caps::ISRC},
        {5, 6, &Caps::UPC},           {5, 7, &Caps::BarCode},           {6, 0, &Caps::Lockable},
        {7, 5, &Caps::RWInLeadIn},
    };
    for (const Case& c : cases) {
        const Caps caps = mmc::capabilitiesFromPage(capabilitiesAnswer(c.pageByte, uint8_t(1 << c.bit)));
        EXPECT_TRUE(caps.*c.field) << "page byte " << c.pageByte << " bit " << int(c.bit);
        int set = 0;
        for (const Case& other : cases) set += caps.*other.field ? 1 : 0;
        EXPECT_EQ(1, set) << "page byte " << c.pageByte << " bit " << int(c.bit);
    }
}

TEST(CapabilitiesPage, BufferSizeAndLoadingMechanism) {
    std::vector<uint8_t> p(32, 0);
    bytes::putBe16(&p[12], 2048);
    p[6] = 0b101'00000;
    const Caps caps = mmc::capabilitiesFromPage(modeAnswer(0x2A, p, 33));
    EXPECT_EQ(2048, caps.BufferSizeKB);
    EXPECT_EQ(mmc::kLoadingChanger, caps.LoadingMechanism);

    const int32_t byType[8] = {mmc::kLoadingCaddy,   mmc::kLoadingTray,    mmc::kLoadingPopUp,
                               mmc::kLoadingOther,   mmc::kLoadingChanger, mmc::kLoadingChanger,
                               mmc::kLoadingOther,   mmc::kLoadingOther};
    for (uint8_t type = 0; type < 8; ++type) EXPECT_EQ(byType[type], mmc::loadingMechanismFromType(type)) << int(type);
}

TEST(CapabilitiesPage, BytesBeyondTheModeDataLengthReadAsZero) {
    std::vector<uint8_t> a = capabilitiesAnswer(5, 0xFF);
    bytes::putBe16(&a[0], 6 + 5);   // the drive says the page ends before byte 5
    const Caps caps = mmc::capabilitiesFromPage(a);
    EXPECT_FALSE(caps.CDDACommands);
    EXPECT_FALSE(caps.BarCode);
    // A rejected read leaves a cleared buffer: nothing at all.
    const Caps none = mmc::capabilitiesFromPage(std::vector<uint8_t>(33, 0));
    EXPECT_FALSE(none.CDRRead);
    EXPECT_EQ(0, none.BufferSizeKB);
    EXPECT_EQ(mmc::kLoadingCaddy, none.LoadingMechanism);
}

TEST(PhysicalInterface, StandardsMapToCodes) {
    const std::pair<uint32_t, int32_t> table[] = {
        {0, mmc::kInterfaceOther},    {1, mmc::kInterfaceSCSI},     {2, mmc::kInterfaceATAPI},
        {3, mmc::kInterfaceIEEE1394}, {4, mmc::kInterfaceIEEE1394}, {5, mmc::kInterfaceOther},
        {6, mmc::kInterfaceIEEE1394}, {7, mmc::kInterfaceATAPI},    {8, mmc::kInterfaceUSB},
        {9, mmc::kInterfaceOther},    {0xFFFF, mmc::kInterfaceOther}};
    for (auto [standard, code] : table) EXPECT_EQ(code, mmc::interfaceFromStandard(standard)) << standard;
}

TEST(PhysicalInterface, StandardReadFromTheCoreFeature) {
    EXPECT_EQ(8u, mmc::interfaceStandardFromAnswer(featureAnswer(0x0001, {0, 0, 0, 8, 1, 0, 0, 0}, 17)));
    // Older drives give the Core feature four data bytes.
    EXPECT_EQ(2u, mmc::interfaceStandardFromAnswer(featureAnswer(0x0001, {0, 0, 0, 2}, 17)));
    // The descriptor claims fewer data bytes than the standard needs, or none arrived.
    EXPECT_EQ(0u, mmc::interfaceStandardFromAnswer(featureAnswer(0x0001, {0, 0}, 17)));
    EXPECT_EQ(0u, mmc::interfaceStandardFromAnswer(std::vector<uint8_t>(17, 0)));
}

TEST(Features, ReportedAndFirstDataByte) {
    const std::vector<uint8_t> cdRead = featureAnswer(0x001E, {0x01, 0, 0, 0});
    EXPECT_TRUE(mmc::featureReported(cdRead, 0x001E));
    EXPECT_FALSE(mmc::featureReported(cdRead, 0x002A));
    EXPECT_EQ(0x01, mmc::featureDataByte(cdRead));
    // Only the feature header: the drive does not have the feature.
    std::vector<uint8_t> header(16, 0);
    bytes::putBe32(&header[0], 4);
    EXPECT_FALSE(mmc::featureReported(header, 0x001E));
    EXPECT_EQ(0, mmc::featureDataByte(header));
    // A descriptor without data bytes, and one whose data lies beyond the data length.
    EXPECT_EQ(0, mmc::featureDataByte(featureAnswer(0x002A, {})));
    std::vector<uint8_t> cut = featureAnswer(0x002A, {0x01, 0, 0, 0});
    bytes::putBe32(&cut[0], 8);
    EXPECT_TRUE(mmc::featureReported(cut, 0x002A));
    EXPECT_EQ(0, mmc::featureDataByte(cut));
}

TEST(PowerTimers, IdleStandbyAndInactivity) {
    std::vector<uint8_t> power(12, 0);
    bytes::putBe32(&power[4], 3000);
    bytes::putBe32(&power[8], 6000);
    EXPECT_EQ(3000, mmc::idleTimerFromAnswer(modeAnswer(0x1A, power, 20)));
    EXPECT_EQ(6000, mmc::standbyTimerFromAnswer(modeAnswer(0x1A, power, 21)));
    // A page the drive cuts short before the standby timer.
    std::vector<uint8_t> shortPage = modeAnswer(0x1A, power, 21);
    bytes::putBe16(&shortPage[0], 6 + 8);
    EXPECT_EQ(0, mmc::standbyTimerFromAnswer(shortPage));
    bytes::putBe32(&power[4], 0xFFFFFFFF);
    EXPECT_EQ(std::numeric_limits<int32_t>::max(), mmc::idleTimerFromAnswer(modeAnswer(0x1A, power, 20)));

    std::vector<uint8_t> cd(8, 0);
    cd[3] = 0x0A;
    EXPECT_EQ(0x0A, mmc::inactivityTimerFromAnswer(modeAnswer(0x0D, cd, 256)));
    cd[3] = 0xFA;   // reserved bits are passed on whole
    EXPECT_EQ(0xFA, mmc::inactivityTimerFromAnswer(modeAnswer(0x0D, cd, 256)));
}
