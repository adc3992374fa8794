// The figures a drive information object derives from what the drive
// reported: its read and write capability bit sets, the spin-down time of an
// inactivity timer code, and the read speed list of a maximum read speed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mmc/drive_pages.h"

namespace velmora::info {

// ReadCapabilities bits.
inline constexpr int32_t kReadCDR = 0x1;
inline constexpr int32_t kReadCDRW = 0x2;
inline constexpr int32_t kReadDVDR = 0x4;
inline constexpr int32_t kReadDVDRAM = 0x8;
inline constexpr int32_t kReadDVDROM = 0x10;
inline constexpr int32_t kReadC2Pointers = 0x20;
inline constexpr int32_t kReadCDDACommands = 0x40;
inline constexpr int32_t kReadBarCode = 0x80;
inline constexpr int32_t kReadISRC = 0x100;
inline constexpr int32_t kReadMode2Form1 = 0x200;
inline constexpr int32_t kReadMode2Form2 = 0x400;
inline constexpr int32_t kReadMultiSession = 0x800;
inline constexpr int32_t kReadRWSupported = 0x1000;
inline constexpr int32_t kReadRWDeinterleaved = 0x2000;
inline constexpr int32_t kReadRWInLeadIn = 0x4000;
inline constexpr int32_t kReadCDText = 0x8000;
inline constexpr int32_t kReadDVDPlusRW = 0x10000;
inline constexpr int32_t kReadDVDPlusR = 0x20000;
inline constexpr int32_t kReadDVDPlusRDL = 0x40000;
inline constexpr int32_t kReadMRW = 0x80000;

// WriteCapabilities bits.
inline constexpr int32_t kWriteCDR = 0x1;
inline constexpr int32_t kWriteCDRW = 0x2;
inline constexpr int32_t kWriteDVDR = 0x4;
inline constexpr int32_t kWriteDVDRAM = 0x8;
inline constexpr int32_t kWriteTest = 0x10;
inline constexpr int32_t kWriteUnderrunProtection = 0x20;
inline constexpr int32_t kWriteTAO = 0x40;
inline constexpr int32_t kWriteTAOTest = 0x80;
inline constexpr int32_t kWriteSAO = 0x100;
inline constexpr int32_t kWriteSAOTest = 0x200;
inline constexpr int32_t kWriteRAW16 = 0x400;
inline constexpr int32_t kWriteRAW16Test = 0x800;
inline constexpr int32_t kWriteRAW96 = 0x1000;
inline constexpr int32_t kWriteRAW96Test = 0x2000;
inline constexpr int32_t kWriteDVDPlusRW = 0x4000;
inline constexpr int32_t kWriteDVDPlusR = 0x8000;
inline constexpr int32_t kWriteDVDRW = 0x10000;
inline constexpr int32_t kWriteDVDPlusRDL = 0x20000;
inline constexpr int32_t kWriteMRW = 0x40000;

// What one GET CONFIGURATION for a single feature told.
struct FeatureAnswer {
    bool reported = false;   // the drive returned a descriptor of the feature
    uint8_t data = 0;        // its first data byte (feature byte 4); 0 when not reported
};

// The features asked for one by one, in the order they are asked.
inline constexpr uint16_t kFeatureCDRead = 0x001E;
inline constexpr uint16_t kFeatureDVDPlusRW = 0x002A;
inline constexpr uint16_t kFeatureDVDPlusR = 0x002B;
inline constexpr uint16_t kFeatureDVDRWrite = 0x002F;
inline constexpr uint16_t kFeatureDVDPlusRDL = 0x003B;
inline constexpr uint16_t kFeatureMRW = 0x0028;

struct DriveFeatures {
    FeatureAnswer CDRead, DVDPlusRW, DVDPlusR, DVDRWrite, DVDPlusRDL, MRW;
};

int32_t readCapabilitiesFrom(const mmc::DriveCapabilities& caps, const DriveFeatures& features);
int32_t writeCapabilitiesFrom(const mmc::DriveCapabilities& caps, const DriveFeatures& features);

// Milliseconds of an inactivity timer code 0-15 (-1 for 0: vendor specific);
// nothing for any other value.
std::optional<int32_t> spinDownFromTimerCode(uint8_t code);

// The read speeds offered for a maximum read speed in kB/s: with m the maximum
// in whole units of 176 kB/s, i x 177 for i = 4, 8, ... up to m - 4, then the
// maximum itself. A maximum of 0 (the drive did not say) gives no speeds.
std::vector<int16_t> readSpeedsFromMaximum(int16_t ReadMax);

}  // namespace velmora::info
