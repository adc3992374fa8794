#include "info/media_names.h"

#include "mmc/media_kind.h"

namespace velmora::info {

const char* mediaTypeName(int32_t mediaType) {
    switch (mediaType) {
    case mmc::kMediaDVDUnknown: return "DVD";
    case mmc::kMediaCDROM: return "CD-ROM";
    case mmc::kMediaCDR: return "CD-R";
    case mmc::kMediaCDRW: return "CD-RW";
    case mmc::kMediaDVDROM: return "DVD-ROM";
    case mmc::kMediaDVDR: return "DVD-R";
    case mmc::kMediaDVDRW: return "DVD-RW";
    case mmc::kMediaDVDRAM: return "DVD-RAM";
    case mmc::kMediaDVDPlusR: return "DVD+R";
    case mmc::kMediaDVDPlusRW: return "DVD+RW";
    default: return "unknown";
    }
}

bool isDVDMediaType(int32_t mediaType) { return mediaType == mmc::kMediaDVDUnknown || mediaType >= mmc::kMediaDVDROM; }

const char* discStatusName(int32_t status) {
    static const char* const names[] = {"blank", "appendable", "closed", "other"};
    return names[status & 3];
}

}  // namespace velmora::info
