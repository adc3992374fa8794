// Commands that read what is on the medium and what the drive reports about
// its features: TOC/ATIP, disc and track information, capacity, configuration
// and DVD structures. The answer is left in the caller's buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "mmc/command.h"

namespace velmora::mmc {

// --- Pure builders. Lengths n are at most 65535. ---
Command buildReadTOC(uint8_t Format, bool MSF, uint8_t Number, int32_t n);
Command buildReadDiscInformation(int32_t n);
// AddressType: 0 logical block address, 1 track number, 2 session number.
Command buildReadTrackInformation(uint8_t AddressType, uint32_t Number, int32_t n);
Command buildReadCapacity();
// n is the upper index of the caller's buffer: allocation length n, transfer n + 1.
Command buildGetConfiguration(uint16_t StartingFeature, uint8_t RequestType, int32_t n);
Command buildReadDiscStructure(uint32_t Address, uint8_t Layer, uint8_t Format, int32_t n);

// What READ TRACK INFORMATION tells of one track (MMC-5 6.27.3, the CD form): every
// reader of a track's answer reads it through this.
struct TrackInformation {
    bool blank = false;              // byte 6 bit 6: nothing recorded in it yet
    bool nextWritableValid = false;  // byte 7 bit 0: the next writable address holds
    uint32_t start = 0;              // bytes 8-11
    uint32_t nextWritable = 0;       // bytes 12-15, 0 unless valid
    uint32_t freeBlocks = 0;         // bytes 16-19
    uint32_t size = 0;               // bytes 24-27
};
// The answer as the drive delivered it: a field the drive did not deliver reads as 0 (and the
// next writable address as not valid).
TrackInformation trackInformationFromAnswer(std::span<const uint8_t> answer);

struct TrackAnswer {
    transport::Reply reply;
    TrackInformation track;  // meaningful when the reply is good
};
// READ TRACK INFORMATION of track `number` (FFh: the invisible track of a CD).
TrackAnswer ReadTrack(transport::Drive& drive, uint32_t number);

// Size in bytes, less one block, from an 8-byte READ CAPACITY answer.
double capacityFromAnswer(std::span<const uint8_t> answer);

// --- Commands sent to a drive: True when the drive reported GOOD status. ---
[[nodiscard]] transport::Reply ReadTOC(transport::Drive& drive, uint8_t Format, bool MSF, uint8_t Number,
                           std::span<uint8_t> Buffer, int32_t n);
[[nodiscard]] transport::Reply ReadDiscInformation(transport::Drive& drive, std::span<uint8_t> Buffer, int32_t n);
[[nodiscard]] transport::Reply ReadTrackInformation(transport::Drive& drive, uint8_t AddressType, uint32_t Number,
                                        std::span<uint8_t> Buffer, int32_t n);
// The last logical block address times 2048, or -1 when the command fails.
double ReadCapacity(transport::Drive& drive);
[[nodiscard]] transport::Reply GetConfiguration(transport::Drive& drive, uint16_t StartingFeature, uint8_t RequestType,
                                    std::span<uint8_t> Buffer, int32_t n);
[[nodiscard]] transport::Reply ReadDiscStructure(transport::Drive& drive, uint32_t Address, uint8_t Layer, uint8_t Format,
                                     std::span<uint8_t> Buffer, int32_t n);

}  // namespace velmora::mmc
