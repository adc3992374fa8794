// Where everything of an image goes, decided before the first byte is written:
// path table sizes, the extent of every directory, the data of every file.
//
// Sectors (ECMA-119 6.2, 8), counted from the start of the image: 0-15 system
// area, 16 primary volume descriptor, with Joliet 17 its supplementary volume
// descriptor, then the volume descriptor set terminator; then the type M and
// type L path tables of the primary hierarchy (and then Joliet's), the
// primary directory extents in list order (then Joliet's) and the file data
// in list order, which both hierarchies share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "iso/names.h"
#include "iso/tree.h"

namespace velmora::iso {

inline constexpr int32_t kSectorSize = 2048;
inline constexpr int32_t kSystemAreaSectors = 16;
inline constexpr int32_t kPrimaryDescriptorSector = 16;

// Directory records (ECMA-119 9.1): 33 fixed bytes and the identifier.
inline constexpr int32_t kDotRecordLength = 34;
inline constexpr int32_t kLongestRecord = 255;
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

struct DirExtent {
    int32_t location = 0;  // image-relative
    int64_t bytes = 0;     // up to the end of the last record
    int32_t sectors = 0;
    int32_t dataLength() const { return sectors * kSectorSize; }
};

// Which entries a directory holds: the same in every hierarchy.
struct DirMembers {
    size_t parent = 0;            // list position of the parent; the root is its own
    int level = 1;                // the root is level 1
    std::vector<size_t> subdirs;  // list order
    std::vector<size_t> files;    // positions in Layout::files
};

// An identifier as written: its bytes and a suffix (";1" of a file in the primary tree).
struct Identifier {
    std::string_view text;
    std::string_view suffix;
    size_t size() const { return text.size() + suffix.size(); }
};

// One directory hierarchy as one volume descriptor describes it.
struct Hierarchy {
    enum class Names { tree, playerSafe, joliet };
    Names names = Names::tree;
    // The identifiers of the mapped names, by directory and by file position;
    // empty when the hierarchy records the tree's own names.
    IdentifierList dirIds;
    IdentifierList fileIds;
    int64_t pathTableBytes = 0;  // of one table
    int32_t pathTableSectors = 0;
    int32_t typeMTableSector = 0;
    int32_t typeLTableSector = 0;
    std::vector<DirExtent> dirs;  // directory-list order

    // Records of the tree's names carry one 0x00 after every identifier of a
    // subdirectory or file; the others only after one of even length (ECMA-119 9.1.12).
    int32_t recordLength(size_t idBytes) const {
        const bool pad = names == Names::tree || idBytes % 2 == 0;
        return int32_t(33 + idBytes + (pad ? 1 : 0));
    }
};

struct Layout {
    int32_t imageStart = 0;               // disc block of sector 0; added to every location written
    std::vector<const FileEntry*> files;  // file-list order
    std::vector<DirMembers> members;      // directory-list order
    Hierarchy primary;
    bool joliet = false;
    Hierarchy jolietTree;                 // when joliet
    int32_t descriptorSectors = 2;        // from sector 16, the terminator included
    std::vector<int32_t> fileLocations;   // file-list order, image-relative
    int32_t firstFileSector = 0;          // the header is every sector before it
    int32_t volumeSpaceSize = 0;          // sectors of the whole image
    int32_t sizeEstimate = 0;             // see estimateImageSize

    Identifier dirId(const Hierarchy& h, const Tree& tree, size_t dir) const;
    Identifier fileId(const Hierarchy& h, size_t file) const;
};

struct ImageOptions {
    bool joliet = false;
    bool playerSafe = false;  // level-2 names in the primary hierarchy, at most 8 levels
    int32_t imageStart = 0;
    size_t jolietLongest = kJolietLongestName;  // characters of a Joliet name
};

// The estimate that serves as the progress maximum: system area, both path
// tables and the file data, without the descriptors, directories and sector
// rounding of files. Raises overflow (6) beyond the signed 32-bit range.
int32_t estimateImageSize(const Tree& tree);

// Plans the image of the tree. Raises a failure naming the entry for a name that
// does not fit its record or a directory too deep, and overflow (6) for an image
// too large to address.
Layout planImage(const Tree& tree, const ImageOptions& options = {});

// Writes the planned Location and Number into the tree's entries.
void applyLayout(Tree& tree, const Layout& layout);

}  // namespace velmora::iso
