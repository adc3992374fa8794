// Read and write speeds from the CD capabilities and mechanical status page
// (mode page 2Ah, MMC 6.3.11).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "transport/drive.h"

namespace velmora::mmc {

// Speeds in kB/s.
struct DriveSpeeds {
    int16_t ReadMax = 0;
    int16_t WriteMax = 0;
    int16_t ReadCur = 0;
    int16_t WriteCur = 0;
};

// Bit 15 of a write speed list entry: the speed uses constant angular velocity.
inline constexpr uint16_t kCAVFlag = 0x8000;

// --- Pure answer readers (MODE SENSE(10) answers with block descriptors off). ---
// `answer` is what the drive delivered; fields beyond it, or beyond the drive's mode data length
// where that decides, read as 0.
DriveSpeeds speedsFromCapabilitiesPage(std::span<const uint8_t> answer);
// Entries of the write speed performance descriptors that lie wholly inside
// both the buffer and the drive's mode data length.
std::vector<uint16_t> writeSpeedsFromDescriptors(std::span<const uint8_t> answer);
// The list offered by a drive without descriptors, from its maximum write speed:
// every fourth multiple of 177 kB/s below the maximum, then the maximum.
std::vector<uint16_t> writeSpeedsFromMaximum(int32_t WriteMax);

// --- Queries of a drive. ---
// A drive that rejects the page gives four zero speeds.
DriveSpeeds GetMaxSpeeds(transport::Drive& drive);
// Fills `List` with 16-bit entries (speed in the low 15 bits, kCAVFlag);
// False, with `List` untouched, when the page cannot be read.
bool GetWriteSpeedList(transport::Drive& drive, std::vector<uint16_t>& List);

}  // namespace velmora::mmc
