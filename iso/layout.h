// Where everything of an image goes, decided before the first byte is written:
// path table size, the extent of every directory, the data of every file.
//
// Sectors (ECMA-119 6.2, 8): 0-15 system area, 16 primary volume descriptor,
// 17 volume descriptor set terminator, then the type M path table, the type L
// path table, the directory extents in list order and the file data in list order.
#pragma once

#include <cstdint>
#include <vector>

#include "iso/tree.h"

namespace velmora::iso {

inline constexpr int32_t kSectorSize = 2048;
inline constexpr int32_t kSystemAreaSectors = 16;
inline constexpr int32_t kPrimaryDescriptorSector = 16;
inline constexpr int32_t kTerminatorSector = 17;
inline constexpr int32_t kTypeMTableSector = 18;

// Directory records (ECMA-119 9.1): 33 fixed bytes and the identifier; the
// records of subdirectories and files carry one more 0x00 byte after it.
inline constexpr int32_t kDotRecordLength = 34;
inline constexpr int32_t kLongestRecord = 255;
inline int32_t subdirRecordLength(size_t nameBytes) { return 34 + int32_t(nameBytes); }
inline int32_t fileRecordLength(size_t nameBytes) { return 36 + int32_t(nameBytes); }  // name + ";1"
// Path table records (ECMA-119 9.4): 8 fixed bytes, the identifier, a pad byte when its length is odd.
inline int64_t pathTableRecordLength(size_t nameBytes) { return 8 + int64_t(nameBytes) + int64_t(nameBytes & 1); }

// Whole sectors taken by n bytes; an empty piece still takes one.
inline int64_t sectorsFor(int64_t bytes) { return bytes <= kSectorSize ? 1 : (bytes + kSectorSize - 1) / kSectorSize; }

// Places records one after another in an extent; a record that does not fit
// in what is left of the current sector starts the next sector.
class ExtentCursor {
public:
    int64_t place(int64_t length) {
        int64_t room = kSectorSize - offset_ % kSectorSize;
        if (length > room) offset_ += room;
        int64_t at = offset_;
        offset_ += length;
        return at;
    }
    int64_t size() const { return offset_; }

private:
    int64_t offset_ = 0;
};

struct DirPlan {
    int32_t location = 0;
    int64_t extentBytes = 0;  // up to the end of the last record
    int32_t sectors = 0;
    size_t parent = 0;        // list position of the parent; the root is its own
    std::vector<size_t> subdirs;              // list order
    std::vector<const FileEntry*> files;      // list order
    int32_t dataLength() const { return sectors * kSectorSize; }
};

struct Layout {
    int64_t pathTableBytes = 0;  // of one table
    int32_t pathTableSectors = 0;
    int32_t typeLTableSector = 0;
    std::vector<DirPlan> dirs;            // directory-list order
    std::vector<int32_t> fileLocations;   // file-list order
    int32_t firstFileSector = 0;          // the header is every sector before it
    int32_t volumeSpaceSize = 0;          // sectors of the whole image
    int32_t sizeEstimate = 0;             // see estimateImageSize
};

// The estimate that serves as the progress maximum: system area, both path
// tables and the file data, without the descriptors, directories and sector
// rounding of files. Raises overflow (6) beyond the signed 32-bit range.
int32_t estimateImageSize(const Tree& tree);

// Plans the image of the tree. Raises a failure naming the entry for a name that
// does not fit its record, and overflow (6) for an image too large to address.
Layout planImage(const Tree& tree);

// Writes the planned Location and Number into the tree's entries.
void applyLayout(Tree& tree, const Layout& layout);

}  // namespace velmora::iso
