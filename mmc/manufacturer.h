// The maker of a recordable CD, identified by the start time of lead-in
// recorded in its ATIP.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "transport/drive.h"

namespace velmora::mmc {

// Name returned when no row of the table matches.
inline constexpr const char* kUnknownManufacturer = "Unbekannt";

// One row of the table: two lead-in keys "MM,SS,FF" ("00,00,00" for none) and the name.
struct ManufacturerRow {
    const char* FirstKey;
    const char* SecondKey;
    const char* Name;
};

// The rows in search order; the first match wins.
std::span<const ManufacturerRow> manufacturerTable();
// "MM,SS,FF" with the frames' units digit dropped.
std::string leadInKey(uint8_t Minutes, uint8_t Seconds, uint8_t Frames);
// The maker for a lead-in start time, or kUnknownManufacturer.
std::string manufacturerForLeadIn(uint8_t Minutes, uint8_t Seconds, uint8_t Frames);

// Reads the ATIP and looks its lead-in start up; always returns a name.
std::string GetDiscManufacturer(transport::Drive& drive);

}  // namespace velmora::mmc
