// The words for a medium's kind and a disc's state, as the component shows
// them in reports, plans and messages.
#pragma once

#include <cstdint>

namespace velmora::info {

// "CD-R", "CD-RW", "CD-ROM", "DVD-ROM", ..., "DVD" for a DVD of unknown kind, "unknown".
const char* mediaTypeName(int32_t mediaType);
bool isDVDMediaType(int32_t mediaType);
// "blank", "appendable", "closed", "other" for the disc status of READ DISC INFORMATION.
const char* discStatusName(int32_t status);

}  // namespace velmora::info
