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

// Size in bytes, less one block, from an 8-byte READ CAPACITY answer.
double capacityFromAnswer(std::span<const uint8_t> answer);

// --- Commands sent to a drive: True when the drive reported GOOD status. ---
bool ReadTOC(const std::string& sDrvID, uint8_t Format, bool MSF, uint8_t Number,
                           std::span<uint8_t> Buffer, int32_t n);
bool ReadDiscInformation(const std::string& sDrvID, std::span<uint8_t> Buffer, int32_t n);
bool ReadTrackInformation(const std::string& sDrvID, uint8_t AddressType, uint32_t Number,
                                        std::span<uint8_t> Buffer, int32_t n);
// The last logical block address times 2048, or -1 when the command fails.
double ReadCapacity(const std::string& sDrvID);
bool GetConfiguration(const std::string& sDrvID, uint16_t StartingFeature, uint8_t RequestType,
                                    std::span<uint8_t> Buffer, int32_t n);
bool ReadDiscStructure(const std::string& sDrvID, uint32_t Address, uint8_t Layer, uint8_t Format,
                                     std::span<uint8_t> Buffer, int32_t n);

}  // namespace velmora::mmc
