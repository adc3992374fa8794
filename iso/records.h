// The bytes of the image's descriptors, path tables and directory extents,
// laid out field by field after ECMA-119 (8.3, 8.4, 8.5, 9.1, 9.4).
// Every location written is the planned one plus the layout's image start.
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

// Volume dates (8.4.26.1): "YYYYMMDDHHMMSS", "00" hundredths, the offset from
// Greenwich time in 15-minute units.
void encodeVolumeDate(uint8_t* p, const LocalTime& t);
// Recording dates (9.1.5): years since 1900, month, day, hour, minute, second, the offset.
void encodeRecordingDate(uint8_t* p, const LocalTime& t);

// The primary volume descriptor (8.4) into one zeroed sector.
void encodePrimaryDescriptor(uint8_t* sector, const VolumeIdentifiers& ids, const Layout& layout, const LocalTime& now);
// Joliet's supplementary volume descriptor (8.5) into one zeroed sector.
void encodeJolietDescriptor(uint8_t* sector, const VolumeIdentifiers& ids, const Layout& layout, const LocalTime& now);
// The volume descriptor set terminator (8.3) into one zeroed sector.
void encodeTerminator(uint8_t* sector);

// One path table of a hierarchy, type M (big-endian) or type L, zero-filled to whole sectors.
std::vector<uint8_t> encodePathTable(const Hierarchy& h, const Tree& tree, const Layout& layout, bool bigEndian);

// The extent of directory `index` in a hierarchy, zero-filled to whole sectors, into `out`.
void encodeDirectoryExtent(std::vector<uint8_t>& out, const Hierarchy& h, const Tree& tree, const Layout& layout,
                           size_t index, const LocalTime& now);

}  // namespace velmora::iso
