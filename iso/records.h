// The bytes of the image's descriptors, path tables and directory extents,
// laid out field by field after ECMA-119 (8.4, 8.3, 9.1, 9.4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iso/layout.h"
#include "iso/local_time.h"
#include "iso/tree.h"

namespace velmora::iso {

struct VolumeIdentifiers {
    std::string system;
    std::string volume;
    std::string publisher;
    std::string application;
};

// Volume dates (8.4.26.1): "YYYYMMDDHHMMSS", "00" hundredths, a zero offset.
void encodeVolumeDate(uint8_t* p, const LocalTime& t);
// Recording dates (9.1.5): years since 1900, month, day, hour, minute, second, a zero offset.
void encodeRecordingDate(uint8_t* p, const LocalTime& t);

// The primary volume descriptor (8.4) into one zeroed sector.
void encodePrimaryDescriptor(uint8_t* sector, const VolumeIdentifiers& ids, const Layout& layout, const LocalTime& now);
// The volume descriptor set terminator (8.3) into one zeroed sector.
void encodeTerminator(uint8_t* sector);

// One path table, type M (big-endian) or type L, zero-filled to whole sectors.
std::vector<uint8_t> encodePathTable(const Tree& tree, const Layout& layout, bool bigEndian);

// The extent of directory `index`, zero-filled to whole sectors, into `out`.
void encodeDirectoryExtent(std::vector<uint8_t>& out, const Tree& tree, const Layout& layout, size_t index,
                           const LocalTime& now);

}  // namespace velmora::iso
