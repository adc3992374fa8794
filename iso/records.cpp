/*
 * Turns a planned layout into the bytes of volume descriptors, path tables and directory extents.
 * It plans nothing itself: sectors, sizes and record lengths come from the layout and have to fit
 * the buffers. Both volume descriptors run through a shared body, which is handed the hierarchy to
 * describe and the function that writes its texts. The root's record in a descriptor and the
 * records of an extent go through the same record writer. Bytes that no step sets must already be
 * zero, so buffers are cleared before encoding.
 */
#include "iso/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/bytes.h"
#include "iso/names.h"

namespace velmora::iso {

namespace {

using namespace velmora::bytes;

// Directory record (9.1) offsets.
constexpr size_t kRecLength = 0, kRecExtent = 2, kRecDataLength = 10, kRecDate = 18, kRecFlags = 25,
                 kRecSequence = 28, kRecIdLength = 32, kRecId = 33;
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagExistenceAndDirectory = 0x03;  // how "." and ".." are marked here

// Primary volume descriptor (8.4) offsets.
constexpr size_t kPvdSystemId = 8, kPvdVolumeId = 40, kPvdSpaceSize = 80, kPvdSetSize = 120,
                 kPvdSequence = 124, kPvdBlockSize = 128, kPvdTableSize = 132, kPvdTypeLTable = 140,
                 kPvdTypeMTable = 148, kPvdRootRecord = 156, kPvdVolumeSetId = 190, kPvdPublisherId = 318,
                 kPvdPreparerId = 446, kPvdApplicationId = 574, kPvdAbstractId = 739, kPvdBiblioId = 776,
                 kPvdCreated = 813, kPvdModified = 830, kPvdExpires = 847, kPvdEffective = 864,
                 kPvdStructureVersion = 881;
constexpr std::string_view kStandardId = "CD001";
// Supplementary volume descriptor (8.5): escape sequences naming UCS-2 level 3, Joliet's mark.
constexpr size_t kSvdEscapes = 88;
constexpr std::string_view kUcs2Level3 = "%/E";

// The field is blanked first, so a short text ends in spaces and a long one is cut at the width: 5
// bytes of text in a 32-byte field leave 27 spaces. No terminator is written.
void putText(uint8_t* p, size_t width, std::string_view text) {
    std::memset(p, ' ', width);
    text.copy(reinterpret_cast<char*>(p), std::min(width, text.size()));
}

void putDescriptorHead(uint8_t* sector, uint8_t type) {
    sector[0] = type;
    std::memcpy(sector + 1, kStandardId.data(), kStandardId.size());
    sector[6] = 1;  // descriptor version
}

struct Record {
    int32_t extent;  // image-relative; the image start is added when written
    int32_t dataLength;
    uint8_t flags;
    Identifier id;
};

// Padding between the identifier and `length` is not written and keeps what the buffer held. The
// length is the caller's: it has to fit in one byte and cover the 33 fixed bytes plus the
// identifier with its suffix.
void putRecord(uint8_t* p, int32_t length, int32_t imageStart, const Record& r, const uint8_t* date) {
    p[kRecLength] = uint8_t(length);
    putBoth32(p + kRecExtent, uint32_t(imageStart + r.extent));
    putBoth32(p + kRecDataLength, uint32_t(r.dataLength));
    std::memcpy(p + kRecDate, date, 7);
    p[kRecFlags] = r.flags;
    putBoth16(p + kRecSequence, 1);
    p[kRecIdLength] = uint8_t(r.id.size());
    r.id.text.copy(reinterpret_cast<char*>(p + kRecId), r.id.text.size());
    r.id.suffix.copy(reinterpret_cast<char*>(p + kRecId + r.id.text.size()), r.id.suffix.size());
}

// The explicit length keeps the zero byte; built from the literal alone, the view would stop at it
// and be empty.
constexpr std::string_view kSelfId("\0", 1);
constexpr std::string_view kParentId("\1", 1);

}  // namespace

void encodeVolumeDate(uint8_t* p, const LocalTime& t) {
    char digits[32];
    // The remainders hold a non-negative number to its digit count, so the text is 16 characters
    // long: year 2024 and month 3 start it with 202403. The copy takes those 16 and leaves the
    // terminator behind.
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", t.year % 10000, t.month % 100, t.day % 100,
                  t.hour % 100, t.minute % 100, t.second % 100);
    std::memcpy(p, digits, 16);
    // A negative offset goes in as two's complement: five hours west is -20 quarter hours, stored
    // as 236.
    p[16] = uint8_t(int8_t(std::clamp(t.gmtOffset, -48, 52)));
}

void encodeRecordingDate(uint8_t* p, const LocalTime& t) {
    // One byte spans 1900 to 2155, and years outside are held at the nearer end: 2024 gives 124,
    // 1890 gives 0.
    p[0] = uint8_t(std::clamp(t.year - 1900, 0, 255));
    p[1] = uint8_t(t.month);
    p[2] = uint8_t(t.day);
    p[3] = uint8_t(t.hour);
    p[4] = uint8_t(t.minute);
    p[5] = uint8_t(t.second);
    p[6] = uint8_t(int8_t(std::clamp(t.gmtOffset, -48, 52)));
}

namespace {

// Writes text as UCS-2 big-endian, filled with UCS-2 spaces to the field's width.
void putUcs2Text(uint8_t* p, size_t width, std::string_view text) {
    for (size_t i = 0; i + 1 < width; i += 2) {
        p[i] = 0;
        p[i + 1] = ' ';
    }
    // Half the width is the number of two-byte units that fit, 16 for a 32-byte field. The copy
    // uses the result's own length, so it must not exceed the field; the spaces written above
    // remain behind a shorter text.
    const std::string ucs2 = toUcs2(text, width / 2);
    std::memcpy(p, ucs2.data(), ucs2.size());
}

using TextField = void (*)(uint8_t*, size_t, std::string_view);

// The fields the primary and the supplementary descriptor share, for one hierarchy.
void putDescriptorBody(uint8_t* s, const VolumeIdentifiers& ids, const Layout& layout, const Hierarchy& h,
                       const LocalTime& now, TextField text) {
    text(s + kPvdSystemId, 32, ids.system);
    text(s + kPvdVolumeId, 32, ids.volume);
    // Counts the sectors before the image as well, which keeps it in step with the shifted
    // locations: an image of 500 sectors starting at 1000 gives 1500.
    putBoth32(s + kPvdSpaceSize, uint32_t(layout.imageStart + layout.volumeSpaceSize));
    putBoth16(s + kPvdSetSize, 1);
    putBoth16(s + kPvdSequence, 1);
    putBoth16(s + kPvdBlockSize, uint16_t(kSectorSize));
    putBoth32(s + kPvdTableSize, uint32_t(h.pathTableBytes));
    putLe32(s + kPvdTypeLTable, uint32_t(layout.imageStart + h.typeLTableSector));
    putBe32(s + kPvdTypeMTable, uint32_t(layout.imageStart + h.typeMTableSector));
    uint8_t date[7];
    encodeRecordingDate(date, now);
    const DirExtent& root = h.dirs[0];
    // The root's own record, embedded in the descriptor. With a one-byte identifier it takes 33 +
    // 1 = 34 bytes and so ends at 190, where the volume set identifier begins.
    putRecord(s + kPvdRootRecord, kDotRecordLength, layout.imageStart,
              {root.location, root.dataLength(), kFlagDirectory, {kSelfId, {}}}, date);
    text(s + kPvdVolumeSetId, 128, "");
    text(s + kPvdPublisherId, 128, ids.publisher);
    text(s + kPvdPreparerId, 128, "");
    text(s + kPvdApplicationId, 128, ids.application);
    for (size_t at : {kPvdCreated, kPvdModified, kPvdExpires, kPvdEffective}) encodeVolumeDate(s + at, now);
    s[kPvdStructureVersion] = 1;
}

}  // namespace

void encodePrimaryDescriptor(uint8_t* s, const VolumeIdentifiers& ids, const Layout& layout, const LocalTime& now) {
    putDescriptorHead(s, 1);
    putDescriptorBody(s, ids, layout, layout.primary, now, putText);
    // The copyright file identifier (702) stays zero bytes.
    putText(s + kPvdAbstractId, 37, "");
    putText(s + kPvdBiblioId, 37, "");
}

void encodeJolietDescriptor(uint8_t* s, const VolumeIdentifiers& ids, const Layout& layout, const LocalTime& now) {
    putDescriptorHead(s, 2);
    putDescriptorBody(s, ids, layout, layout.jolietTree, now, putUcs2Text);
    // Offset 88 lies in the gap between the space size, which ends at 87, and the set size at 120,
    // so the shared body has not touched it and the order of the two steps does not matter.
    std::memcpy(s + kSvdEscapes, kUcs2Level3.data(), kUcs2Level3.size());
    // The three file identifiers (702, 739, 776) stay zero bytes: there are no such files.
}

void encodeTerminator(uint8_t* sector) { putDescriptorHead(sector, 255); }

// Entry i describes h.dirs[i] and takes its parent from layout.members[i], so the two lists have
// to run in the same order. The records must add up to no more than the planned sectors, because
// the table is not grown while it is filled.
std::vector<uint8_t> encodePathTable(const Hierarchy& h, const Tree& tree, const Layout& layout, bool bigEndian) {
    std::vector<uint8_t> table(size_t(h.pathTableSectors) * kSectorSize, 0);
    size_t at = 0;
    for (size_t i = 0; i < h.dirs.size(); ++i) {
        const Identifier id = layout.dirId(h, tree, i);
        uint8_t* p = table.data() + at;
        p[0] = uint8_t(id.size());
        const auto location = uint32_t(layout.imageStart + h.dirs[i].location);
        // Parents are named by their position counted from 1, so a parent at index 4 is written as
        // 5.
        const auto parentNumber = uint16_t(layout.members[i].parent + 1);
        if (bigEndian) {
            putBe32(p + 2, location);
            putBe16(p + 6, parentNumber);
        } else {
            putLe32(p + 2, location);
            putLe16(p + 6, parentNumber);
        }
        id.text.copy(reinterpret_cast<char*>(p + 8), id.text.size());
        // Moves on by the planned record length, not by the bytes just written; any pad byte keeps
        // the zero the table was filled with.
        at += size_t(pathTableRecordLength(id.size()));
    }
    return table;
}

void encodeDirectoryExtent(std::vector<uint8_t>& out, const Hierarchy& h, const Tree& tree, const Layout& layout,
                           size_t index, const LocalTime& now) {
    const DirMembers& members = layout.members[index];
    const DirExtent& self = h.dirs[index];
    const DirExtent& parent = h.dirs[members.parent];
    // Clears whatever an earlier directory left when the same buffer is reused, and makes the gaps
    // between records zero.
    out.assign(size_t(self.sectors) * kSectorSize, 0);
    uint8_t date[7];
    encodeRecordingDate(date, now);
    ExtentCursor cursor;
    auto put = [&](int32_t length, const Record& r) {
        // The cursor chooses the offset, so records need not be adjacent. It advances with each
        // call, which makes the order of the puts below the order on disk.
        putRecord(out.data() + cursor.place(length), length, layout.imageStart, r, date);
    };
    // The entries for the directory itself and its parent come first, as the standard requires.
    // They carry the data lengths of the two extents, so both directories must be fully planned by
    // now.
    put(kDotRecordLength, {self.location, self.dataLength(), kFlagExistenceAndDirectory, {kSelfId, {}}});
    put(kDotRecordLength, {parent.location, parent.dataLength(), kFlagExistenceAndDirectory, {kParentId, {}}});
    for (size_t s : members.subdirs) {
        const Identifier id = layout.dirId(h, tree, s);
        put(h.recordLength(id.size()), {h.dirs[s].location, h.dirs[s].dataLength(), kFlagDirectory, id});
    }
    // The index f selects the same file in layout.files and layout.fileLocations, which therefore
    // have to stay parallel. Zero flags mark a plain file.
    for (size_t f : members.files) {
        const Identifier id = layout.fileId(h, f);
        put(h.recordLength(id.size()), {layout.fileLocations[f], layout.files[f]->Size, 0, id});
    }
}

}  // namespace velmora::iso
