#include "iso/records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/bytes.h"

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
    int32_t extent;
    int32_t dataLength;
    uint8_t flags;
    std::string_view id;
    std::string_view idSuffix = {};
    bool padAfterId = false;  // subdirectory and file records carry one 0x00 after the identifier
};

size_t recordLength(const Record& r) { return 33 + r.id.size() + r.idSuffix.size() + (r.padAfterId ? 1 : 0); }

void putRecord(uint8_t* p, const Record& r, const uint8_t* date) {
    const size_t idLength = r.id.size() + r.idSuffix.size();
    p[kRecLength] = uint8_t(recordLength(r));
    putBoth32(p + kRecExtent, uint32_t(r.extent));
    putBoth32(p + kRecDataLength, uint32_t(r.dataLength));
    std::memcpy(p + kRecDate, date, 7);
    p[kRecFlags] = r.flags;
    putBoth16(p + kRecSequence, 1);
    p[kRecIdLength] = uint8_t(idLength);
    r.id.copy(reinterpret_cast<char*>(p + kRecId), r.id.size());
    r.idSuffix.copy(reinterpret_cast<char*>(p + kRecId + r.id.size()), r.idSuffix.size());
}

constexpr std::string_view kSelfId("\0", 1);
constexpr std::string_view kParentId("\1", 1);

}  // namespace

void encodeVolumeDate(uint8_t* p, const LocalTime& t) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", t.year % 10000, t.month % 100, t.day % 100,
                  t.hour % 100, t.minute % 100, t.second % 100);
    std::memcpy(p, digits, 16);
    p[16] = 0;
}

void encodeRecordingDate(uint8_t* p, const LocalTime& t) {
    p[0] = uint8_t(std::clamp(t.year - 1900, 0, 255));
    p[1] = uint8_t(t.month);
    p[2] = uint8_t(t.day);
    p[3] = uint8_t(t.hour);
    p[4] = uint8_t(t.minute);
    p[5] = uint8_t(t.second);
    p[6] = 0;
}

void encodePrimaryDescriptor(uint8_t* s, const VolumeIdentifiers& ids, const Layout& layout, const LocalTime& now) {
    putDescriptorHead(s, 1);
    putText(s + kPvdSystemId, 32, ids.system);
    putText(s + kPvdVolumeId, 32, ids.volume);
    putBoth32(s + kPvdSpaceSize, uint32_t(layout.volumeSpaceSize));
    putBoth16(s + kPvdSetSize, 1);
    putBoth16(s + kPvdSequence, 1);
    putBoth16(s + kPvdBlockSize, uint16_t(kSectorSize));
    putBoth32(s + kPvdTableSize, uint32_t(layout.pathTableBytes));
    putLe32(s + kPvdTypeLTable, uint32_t(layout.typeLTableSector));
    putBe32(s + kPvdTypeMTable, uint32_t(kTypeMTableSector));
    uint8_t date[7];
    encodeRecordingDate(date, now);
    const DirPlan& root = layout.dirs[0];
    putRecord(s + kPvdRootRecord, {root.location, root.dataLength(), kFlagDirectory, kSelfId}, date);
    putText(s + kPvdVolumeSetId, 128, "");
    putText(s + kPvdPublisherId, 128, ids.publisher);
    putText(s + kPvdPreparerId, 128, "");
    putText(s + kPvdApplicationId, 128, ids.application);
    // The copyright file identifier (702) stays zero bytes.
    putText(s + kPvdAbstractId, 37, "");
    putText(s + kPvdBiblioId, 37, "");
    for (size_t at : {kPvdCreated, kPvdModified, kPvdExpires, kPvdEffective}) encodeVolumeDate(s + at, now);
    s[kPvdStructureVersion] = 1;
}

void encodeTerminator(uint8_t* sector) { putDescriptorHead(sector, 255); }

std::vector<uint8_t> encodePathTable(const Tree& tree, const Layout& layout, bool bigEndian) {
    std::vector<uint8_t> table(size_t(layout.pathTableSectors) * kSectorSize, 0);
    size_t at = 0;
    for (size_t i = 0; i < layout.dirs.size(); ++i) {
        const std::string& name = tree.dirs()[i].Name;
        const size_t idLength = i == 0 ? 1 : name.size();
        uint8_t* p = table.data() + at;
        p[0] = uint8_t(idLength);
        const auto location = uint32_t(layout.dirs[i].location);
        const auto parentNumber = uint16_t(layout.dirs[i].parent + 1);
        if (bigEndian) {
            putBe32(p + 2, location);
            putBe16(p + 6, parentNumber);
        } else {
            putLe32(p + 2, location);
            putLe16(p + 6, parentNumber);
        }
        if (i != 0) name.copy(reinterpret_cast<char*>(p + 8), name.size());  // the root's identifier is 0x00
        at += size_t(pathTableRecordLength(idLength));
    }
    return table;
}

void encodeDirectoryExtent(std::vector<uint8_t>& out, const Tree& tree, const Layout& layout, size_t index,
                           const LocalTime& now) {
    const DirPlan& self = layout.dirs[index];
    const DirPlan& parent = layout.dirs[self.parent];
    out.assign(size_t(self.sectors) * kSectorSize, 0);
    uint8_t date[7];
    encodeRecordingDate(date, now);
    ExtentCursor cursor;
    auto put = [&](const Record& r) { putRecord(out.data() + cursor.place(int64_t(recordLength(r))), r, date); };
    put({self.location, self.dataLength(), kFlagExistenceAndDirectory, kSelfId});
    put({parent.location, parent.dataLength(), kFlagExistenceAndDirectory, kParentId});
    for (size_t s : self.subdirs) {
        const DirPlan& sub = layout.dirs[s];
        put({sub.location, sub.dataLength(), kFlagDirectory, tree.dirs()[s].Name, {}, true});
    }
    for (const FileEntry* f : self.files) put({f->Location, f->Size, 0, f->Name, ";1", true});
}

}  // namespace velmora::iso
