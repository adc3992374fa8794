// What medium is in a drive: its kind (CD-ROM, CD-R, CD-RW or a DVD book),
// the state of the disc and of its last session, its sessions and tracks, the
// ATIP times of a recordable CD, capacity, size and the maker of the blank.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "transport/drive.h"

namespace velmora::mmc {

// Media type codes.
inline constexpr int32_t kMediaDVDUnknown = -1;   // a DVD book not listed whose profile could not be read
inline constexpr int32_t kMediaCDROM = 0;         // pressed, or no recognisable ATIP
inline constexpr int32_t kMediaCDR = 1;
inline constexpr int32_t kMediaCDRW = 2;
inline constexpr int32_t kMediaOther = 3;
inline constexpr int32_t kMediaDVDROM = 4;
inline constexpr int32_t kMediaDVDR = 5;
inline constexpr int32_t kMediaDVDRW = 6;
inline constexpr int32_t kMediaDVDRAM = 7;
inline constexpr int32_t kMediaDVDPlusR = 8;
inline constexpr int32_t kMediaDVDPlusRW = 9;

// Disc status and last session state codes.
inline constexpr int32_t kStatusEmpty = 0;
inline constexpr int32_t kStatusIncomplete = 1;   // appendable
inline constexpr int32_t kStatusComplete = 2;
inline constexpr int32_t kStatusOther = 3;        // disc: other; session: reserved or damaged

struct MediaInfo {
    int32_t Capacity = 0;               // bytes: last possible lead-out start times 2048, 0 when negative
    uint8_t LeadInM = 0, LeadInS = 0, LeadInF = 0;
    int32_t LeadInLBA = 0;              // negative for times of 90 minutes and more
    uint8_t LeadOutM = 0, LeadOutS = 0, LeadOutF = 0;
    int32_t LeadOutLBA = 0;
    int32_t MediaStatus = kStatusEmpty;
    int32_t LastSessionState = kStatusEmpty;
    int32_t MediaType = kMediaCDROM;
    int32_t CDRWType = 0;               // disc type: 0 CD-DA/CD-ROM, 1 CD-I, 2 CD-ROM XA, 3 other
    bool Erasable = false;
    uint8_t Tracks = 0;                 // last track number in the last session
    uint8_t Sessions = 0;
    double Size = 0;                    // bytes in use (last block times 2048), -1 when unknown
    std::string Vendor;
};

// --- Pure answer readers. `discInfo` is a READ DISC INFORMATION answer, `atip`
// a READ TOC/PMA/ATIP format 4 answer in MSF form; fields beyond the length the
// drive gave read as zero. ---
// Everything GetMediaInfo takes from the two answers: the ATIP times and
// addresses, capacity, states, disc type, erasable, sessions and tracks. A
// session or track count above 255, or a capacity beyond the signed 32-bit
// range, raises an overflow failure (6).
MediaInfo mediaInfoFromAnswers(std::span<const uint8_t> discInfo, std::span<const uint8_t> atip);
// CD-ROM, CD-R, CD-RW or undetermined, from the answers and whether the ATIP read worked.
int32_t cdMediaTypeFromAnswers(std::span<const uint8_t> discInfo, std::span<const uint8_t> atip, bool atipRead);
// Book type (bits 7-4 of byte 4 of physical format information) to a media type code, -1 when not listed.
int32_t mediaTypeFromBookType(uint8_t bookType);
// A READ DISC STRUCTURE format 00h answer: the medium is a DVD, and its book type's media type code.
bool isDVDFromStructure(std::span<const uint8_t> answer);
int32_t mediaTypeFromStructure(std::span<const uint8_t> answer);
// The current profile of a GET CONFIGURATION answer to a media type code.
int32_t mediaTypeFromProfile(uint16_t profile);
uint16_t currentProfileFromAnswer(std::span<const uint8_t> answer);

// --- Queries of a drive. ---
// Reads disc information and ATIP (neither tested: a rejected read gives what
// zeros give), the media type, the maker and the size. Raises the overflow
// failures of mediaInfoFromAnswers.
MediaInfo GetMediaInfo(transport::Drive& drive);
int32_t GetMediaType(transport::Drive& drive);
bool IsDVDMedium(transport::Drive& drive);
// The media type of the DVD's book type; -1 for a book not listed, 0 when the structure cannot be read.
int32_t GetDVDBookType(transport::Drive& drive);
// The media type of the drive's current profile; `fallback` when the profile cannot be read.
int32_t mediaTypeFromCurrentProfile(transport::Drive& drive, int32_t fallback);

}  // namespace velmora::mmc
