/*
 * Turns what a drive answered into bit sets, times and speed lists, without sending commands or
 * keeping state. Both capability sets start from a table that pairs flags of the capabilities page
 * with result bits, then add bits taken from the single feature answers. The timer code is a table
 * lookup, and the read speeds are computed from the maximum alone.
 */
#include "info/drive_bits.h"

#include <array>

namespace velmora::info {

namespace {

using Caps = mmc::DriveCapabilities;

// Pairs a result bit with a pointer to the flag that sets it, so one loop serves a whole table and
// a further flag needs only another row.
struct CapabilityBit {
    int32_t bit;
    bool Caps::*field;
};

constexpr CapabilityBit kReadBits[] = {
    {kReadCDR, &Caps::CDRRead},
    {kReadCDRW, &Caps::CDRWRead},
    {kReadDVDR, &Caps::DVDRRead},
    {kReadDVDRAM, &Caps::DVDRAMRead},
    {kReadDVDROM, &Caps::DVDROMRead},
    {kReadC2Pointers, &Caps::C2Pointers},
    {kReadCDDACommands, &Caps::CDDACommands},
    {kReadBarCode, &Caps::BarCode},
    {kReadISRC, &Caps::ISRC},
    {kReadMode2Form1, &Caps::Mode2Form1},
    {kReadMode2Form2, &Caps::Mode2Form2},
    {kReadMultiSession, &Caps::MultiSession},
    {kReadRWSupported, &Caps::RWSupported},
    {kReadRWDeinterleaved, &Caps::RWDeinterleaved},
    {kReadRWInLeadIn, &Caps::RWInLeadIn},
};

constexpr CapabilityBit kWriteBits[] = {
    {kWriteCDR, &Caps::CDRWrite},
    {kWriteCDRW, &Caps::CDRWWrite},
    {kWriteDVDR, &Caps::DVDRWrite},
    {kWriteDVDRAM, &Caps::DVDRAMWrite},
    {kWriteTest, &Caps::TestWrite},
    {kWriteUnderrunProtection, &Caps::BufferUnderrunProtection},
    {kWriteTAO, &Caps::TrackAtOnce},
    {kWriteTAOTest, &Caps::TrackAtOnceTest},
    {kWriteSAO, &Caps::SessionAtOnce},
    {kWriteSAOTest, &Caps::SessionAtOnceTest},
    {kWriteRAW16, &Caps::RAW16},
    {kWriteRAW16Test, &Caps::RAW16Test},
    {kWriteRAW96, &Caps::RAW96},
    {kWriteRAW96Test, &Caps::RAW96Test},
};

// A bit of a feature's first data byte (MMC 5.3): CD Read bit 0 CD-Text; DVD+RW,
// DVD+R, DVD+R Dual Layer and MRW bit 0 Write; DVD-R/-RW Write bit 1 DVD-RW.
struct FeatureBit {
    int32_t bit;
    FeatureAnswer DriveFeatures::*feature;
    // A bit number from 0 to 7, not a mask: dataBitSet shifts the data byte right by it.
    uint8_t dataBit;
};

constexpr FeatureBit kWriteFeatureBits[] = {
    {kWriteDVDPlusRW, &DriveFeatures::DVDPlusRW, 0},
    {kWriteDVDPlusR, &DriveFeatures::DVDPlusR, 0},
    {kWriteDVDRW, &DriveFeatures::DVDRWrite, 1},
    {kWriteDVDPlusRDL, &DriveFeatures::DVDPlusRDL, 0},
    {kWriteMRW, &DriveFeatures::MRW, 0},
};

// The shift binds tighter than the mask: data 0x02 with bit 1 gives 2 >> 1 & 1 = 1. A feature that
// was not reported gives false.
bool dataBitSet(const FeatureAnswer& f, uint8_t bit) { return f.reported && (f.data >> bit & 1) != 0; }

// Inactivity timer multiplier (MMC-3 table 6.3.10): 125 ms doubling up to 32 s, then minutes.
constexpr std::array<int32_t, 16> kSpinDownMs = {-1,    125,    250,    500,    1000,   2000,   4000,   8000,
                                                 16000, 32000,  60000,  120000, 240000, 480000, 960000, 1920000};

// Used only to divide the maximum into whole units; the listed steps are multiplied by
// kListStepRate instead, so the two constants are not interchangeable.
constexpr int32_t kSpeedUnit = 176;     // 1x in whole kB/s, rounded down
constexpr int32_t kListStepRate = 177;  // 1x as the list writes it
constexpr int32_t kListStep = 4;

}  // namespace

int32_t readCapabilitiesFrom(const mmc::DriveCapabilities& caps, const DriveFeatures& features) {
    int32_t bits = 0;
    for (const CapabilityBit& b : kReadBits)
        if (caps.*b.field) bits |= b.bit;
    if (dataBitSet(features.CDRead, 0)) bits |= kReadCDText;
    // For these four the descriptor alone counts as able to read, whatever its data byte holds. A
    // DVD+RW answer with data 0 sets the read bit here but not kWriteDVDPlusRW, which needs data
    // bit 0.
    if (features.DVDPlusRW.reported) bits |= kReadDVDPlusRW;
    if (features.DVDPlusR.reported) bits |= kReadDVDPlusR;
    if (features.DVDPlusRDL.reported) bits |= kReadDVDPlusRDL;
    if (features.MRW.reported) bits |= kReadMRW;
    return bits;
}

int32_t writeCapabilitiesFrom(const mmc::DriveCapabilities& caps, const DriveFeatures& features) {
    int32_t bits = 0;
    for (const CapabilityBit& b : kWriteBits)
        if (caps.*b.field) bits |= b.bit;
    for (const FeatureBit& f : kWriteFeatureBits)
        if (dataBitSet(features.*f.feature, f.dataBit)) bits |= f.bit;
    return bits;
}

std::optional<int32_t> spinDownFromTimerCode(uint8_t code) {
    // Keeps the lookup inside the 16 entries. Code 10 gives 60000 ms, code 16 gives nothing.
    if (code >= kSpinDownMs.size()) return std::nullopt;
    return kSpinDownMs[code];
}

std::vector<int16_t> readSpeedsFromMaximum(int16_t ReadMax) {
    if (ReadMax <= 0) return {};
    const int32_t m = ReadMax / kSpeedUnit;
    std::vector<int16_t> list;
    // A maximum of 7056 gives m = 40, so i runs from 4 to 36 and lists 708 to 6372 before 7056
    // itself. Stopping at m - 4 keeps the last step below the maximum, so the list ascends. With
    // 1400, m is 7, the loop adds nothing and only 1400 is listed.
    for (int32_t i = kListStep; i <= m - kListStep; i += kListStep) list.push_back(int16_t(i * kListStepRate));
    list.push_back(ReadMax);
    return list;
}

}  // namespace velmora::info
