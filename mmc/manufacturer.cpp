#include "mmc/manufacturer.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "mmc/media.h"

namespace velmora::mmc {

namespace {

// ATIP through READ TOC/PMA/ATIP format 4 in MSF form (MMC 6.26.3.6): the
// start time of lead-in sits at answer bytes 8-10.
constexpr uint8_t kTocFormatATIP = 4;
constexpr int32_t kATIPLength = 28;
constexpr size_t kLeadInMinutesOffset = 8;
constexpr size_t kLeadInSecondsOffset = 9;
constexpr size_t kLeadInFramesOffset = 10;

constexpr const char* kNoSecondKey = "00,00,00";

}  // namespace

std::string leadInKey(uint8_t Minutes, uint8_t Seconds, uint8_t Frames) {
    char key[16];
    std::snprintf(key, sizeof key, "%02u,%02u,%02u", unsigned(Minutes), unsigned(Seconds),
                  unsigned(Frames - Frames % 10));
    return key;
}

std::string manufacturerForLeadIn(uint8_t Minutes, uint8_t Seconds, uint8_t Frames) {
    const std::string key = leadInKey(Minutes, Seconds, Frames);
    for (const ManufacturerRow& row : manufacturerTable()) {
        if (key == row.FirstKey) return row.Name;
        if (key == row.SecondKey && std::strcmp(row.SecondKey, kNoSecondKey) != 0) return row.Name;
    }
    return kUnknownManufacturer;
}

std::string GetDiscManufacturer(transport::Drive& drive) {
    // A failed read leaves the buffer zero: key "00,00,00", which no row has as first key.
    std::array<uint8_t, kATIPLength> atip{};
    (void)ReadTOC(drive, kTocFormatATIP, true, 0, atip, kATIPLength);
    return manufacturerForLeadIn(atip[kLeadInMinutesOffset], atip[kLeadInSecondsOffset], atip[kLeadInFramesOffset]);
}

}  // namespace velmora::mmc
