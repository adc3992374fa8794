/*
 * Plans an ISO 9660 image as sector numbers and writes nothing to disc. planImage first turns the
 * tree into lists of members per directory, then checks or maps the names, and only then assigns
 * sectors, because the size of every table and extent depends on the final identifiers. A single
 * 64-bit counter, next, is passed by reference through the placing steps and moves past each piece
 * as it is placed. applyLayout afterwards copies the result into the tree by position, so the tree
 * must not change between the two calls.
 */
#include "iso/layout.h"

#include <algorithm>
#include <limits>
#include <string>
#include <type_traits>

#include "common/failure.h"
#include "iso/names.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

constexpr const char* kSource = "clsISO9660Writer.CreateISO";
constexpr int64_t kLongMax = std::numeric_limits<int32_t>::max();
constexpr size_t kMostDirectories = 65535;  // path table parent numbers are 16-bit
// The explicit length keeps the zero byte; built from the literal alone, the view would stop at it
// and be empty.
constexpr std::string_view kRootId("\0", 1);
constexpr std::string_view kFileVersion = ";1";

// Tests the upper bound only; callers pass sector counts that start at 16 or more and grow.
int32_t checkedLong(int64_t value, const char* what) {
    if (value > kLongMax) raise(kOverflow, kSource, std::string(what) + " exceeds the signed 32-bit range");
    return int32_t(value);
}

template <class Entry>
std::string pathOf(const Entry& entry) {
    if constexpr (std::is_same_v<Entry, FileEntry>) return entry.fullPath();
    else return entry.path();
}

template <class Entry>
void checkNotEmpty(const Entry& entry, const char* kind) {
    if (entry.Name.empty()) raise(kInvalidArgument, kSource, std::string(kind) + " with an empty name in " + pathOf(entry));
}

// The record length is one byte, which bounds a name recorded as it is (ECMA-119 9.1.1).
template <class Entry>
void checkFits(const Hierarchy& h, const Entry& entry, size_t suffixBytes, const char* kind) {
    // In a hierarchy with the tree's own names the pad byte is unconditional, so the limit doesn't
    // depend on the parity of the name: 255 - 34 = 221 bytes for a directory, and 255 - 36 = 219
    // for a file with its ";1".
    const size_t longest = size_t(kLongestRecord - h.recordLength(suffixBytes));
    if (entry.Name.size() <= longest) return;
    raise(kOverflow, kSource,
          std::string(kind) + " name of " + std::to_string(entry.Name.size()) +
              " bytes is too long for its directory record (at most " + std::to_string(longest) + "): " +
              pathOf(entry));
}

// Parents, levels, subdirectories and files of every directory, each list in list order.
void gatherMembers(const Tree& tree, Layout& layout) {
    const auto& dirs = tree.dirs();
    layout.members.resize(dirs.size());
    for (size_t i = 1; i < dirs.size(); ++i) {
        checkNotEmpty(dirs[i], "directory");
        auto parent = tree.findDir(dirs[i].ParentPath);
        // Requiring the parent at a smaller position means its level is already final when the
        // child reads it, so one pass is enough. It also rules out a directory that is its own
        // parent.
        if (!parent || *parent >= i)
            raise(kPathFileAccess, kSource, "directory " + dirs[i].path() + " has no parent before it in the tree");
        layout.members[i].parent = *parent;
        layout.members[i].level = layout.members[*parent].level + 1;
        layout.members[*parent].subdirs.push_back(i);
    }
    layout.files.reserve(tree.fileCount());
    for (const FileEntry& f : tree.files()) {
        checkNotEmpty(f, "file");
        // A file belongs to the directory that AddFile found for it, whatever
        // the letter case of the IsoDir it was given.
        auto dir = tree.findDir(f.IsoDir);
        if (!dir) raise(kPathFileAccess, kSource, "file " + f.fullPath() + " is in no directory of the tree");
        // The size before the push is the position the file is about to get in layout.files.
        layout.members[*dir].files.push_back(layout.files.size());
        // Only a pointer is kept, so the tree must outlive the layout and its file entries must
        // not move.
        layout.files.push_back(&f);
    }
}

// A directory record whose identifier is the single byte 00h or 01h is the directory itself
// or its parent (ECMA-119 9.1.11): a directory of that name would vanish from the tree.
void checkNotSelfOrParent(const DirEntry& dir) {
    // Without the cast, a byte of 80h or more would be negative where char is signed, and would be
    // refused along with 00h and 01h.
    if (dir.Name.size() != 1 || uint8_t(dir.Name[0]) > 1) return;
    raise(kInvalidArgument, kSource,
          "directory " + pathOf(dir) + " has a name (the byte " + std::to_string(int(uint8_t(dir.Name[0]))) +
              ") that ISO 9660 keeps for a directory's parent; rename it, or build with player-safe names");
}

void checkTreeNames(const Tree& tree, const Layout& layout) {
    for (size_t i = 1; i < tree.dirs().size(); ++i) {
        checkNotSelfOrParent(tree.dirs()[i]);
        checkFits(layout.primary, tree.dirs()[i], 0, "directory");
    }
    for (const FileEntry* f : layout.files) checkFits(layout.primary, *f, kFileVersion.size(), "file");
}

void checkDepth(const Tree& tree, const Layout& layout) {
    for (size_t i = 1; i < layout.members.size(); ++i)
        if (layout.members[i].level > kPlayerSafeDeepestLevel)
            raise(kInvalidArgument, kSource,
                  "directory " + tree.dirs()[i].path() + " is " + std::to_string(layout.members[i].level) +
                      " levels deep; player-safe images hold at most " + std::to_string(kPlayerSafeDeepestLevel) +
                      " (the root and 7 below it)");
}

// Fills dirIds and fileIds one directory at a time, handing over its subdirectories and files in a
// single call.
void mapNames(Hierarchy& h, const Tree& tree, const Layout& layout, NameScheme scheme,
              size_t jolietLongest = kJolietLongestName) {
    // Slot 0 stays unset, since the root is in no subdirs list; dirId answers for the root before
    // it looks here.
    h.dirIds = IdentifierList(tree.dirs().size());
    h.fileIds = IdentifierList(layout.files.size());
    // Room for every identifier at once (at most two bytes a byte of the name, ";1"
    // included), rather than a buffer that doubles as 100,000 of them arrive.
    const auto roomFor = [&](const std::string& name) {
        const size_t longest = scheme == NameScheme::joliet ? 2 * jolietLongest : kPlayerSafeLongestDirName;
        return std::min(2 * name.size(), longest) + 4;
    };
    size_t fileBytes = 0;
    for (const FileEntry* f : layout.files) fileBytes += roomFor(f->Name);
    h.fileIds.reserve(layout.files.size(), fileBytes);
    std::vector<NameToMap> names;
    for (const DirMembers& m : layout.members) {
        names.clear();
        names.reserve(m.subdirs.size() + m.files.size());
        for (size_t s : m.subdirs) names.push_back({tree.dirs()[s].Name, false});
        for (size_t f : m.files) names.push_back({layout.files[f]->Name, true});
        const IdentifierList ids = mapDirectoryNames(names, scheme, jolietLongest);
        // The identifiers come back in the order the names were pushed, subdirectories first, so k
        // runs on through both loops without a reset.
        size_t k = 0;
        for (size_t s : m.subdirs) h.dirIds.set(s, ids[k++]);
        for (size_t f : m.files) h.fileIds.set(f, ids[k++]);
    }
}

// A plain sum, because path table records may cross sector boundaries, unlike directory records.
// The root takes 8 + 1 + 1 = 10 bytes, a five-byte name 8 + 5 + 1 = 14.
int64_t pathTableBytes(const Hierarchy& h, const Tree& tree, const Layout& layout) {
    int64_t total = pathTableRecordLength(1);  // the root's identifier is one 0x00 byte
    for (size_t i = 1; i < tree.dirs().size(); ++i) total += pathTableRecordLength(layout.dirId(h, tree, i).size());
    return total;
}

// The result depends on the order of the records, because skipped sector ends count too: at offset
// 2000 a record of 60 bytes doesn't fit in the 48 left, so it starts at 2048 and the size becomes
// 2108.
int64_t extentBytes(const Hierarchy& h, const Tree& tree, const Layout& layout, const DirMembers& m) {
    ExtentCursor cursor;
    cursor.place(kDotRecordLength);
    cursor.place(kDotRecordLength);
    for (size_t s : m.subdirs) cursor.place(h.recordLength(layout.dirId(h, tree, s).size()));
    for (size_t f : m.files) cursor.place(h.recordLength(layout.fileId(h, f).size()));
    return cursor.size();
}

// Needs the hierarchy's names mapped already. With next at 18 and a table of one sector, type M
// goes to 18, type L to 19, and next becomes 20.
void placeTables(Hierarchy& h, const Tree& tree, const Layout& layout, int64_t& next) {
    h.pathTableBytes = pathTableBytes(h, tree, layout);
    h.pathTableSectors = int32_t(sectorsFor(h.pathTableBytes));
    h.typeMTableSector = checkedLong(next, "a path table location");
    h.typeLTableSector = checkedLong(next + h.pathTableSectors, "a path table location");
    next += 2 * int64_t(h.pathTableSectors);
}

void placeDirs(Hierarchy& h, const Tree& tree, const Layout& layout, int64_t& next) {
    h.dirs.resize(layout.members.size());
    for (size_t i = 0; i < h.dirs.size(); ++i) {
        DirExtent& e = h.dirs[i];
        e.bytes = extentBytes(h, tree, layout, layout.members[i]);
        // A directory without entries still has its two dot records, 68 bytes, and takes one
        // sector; 2108 bytes take two.
        e.sectors = int32_t(sectorsFor(e.bytes));
        e.location = checkedLong(next, "a directory location");
        next += e.sectors;
    }
}

}  // namespace

// The views returned here and by fileId borrow their bytes from the tree or the hierarchy and are
// valid only as long as those are.
Identifier Layout::dirId(const Hierarchy& h, const Tree& tree, size_t dir) const {
    if (dir == 0) return {kRootId, {}};
    if (h.names == Hierarchy::Names::tree) return {tree.dirs()[dir].Name, {}};
    return {h.dirIds[dir], {}};
}

Identifier Layout::fileId(const Hierarchy& h, size_t file) const {
    // The version stays a separate suffix so that the tree's name needs no copy; mapped
    // identifiers already include theirs.
    if (h.names == Hierarchy::Names::tree) return {files[file]->Name, kFileVersion};
    return {h.fileIds[file], {}};
}

// Uses the tree's own names whatever the options. A tree with only the root and no file data gives
// 32768 + 2 * 2048 = 36864.
int32_t estimateImageSize(const Tree& tree) {
    int64_t tableBytes = pathTableRecordLength(1);
    for (size_t i = 1; i < tree.dirs().size(); ++i) tableBytes += pathTableRecordLength(tree.dirs()[i].Name.size());
    const int64_t tables = 2 * sectorsFor(tableBytes) * kSectorSize;
    const int64_t estimate = int64_t(kSystemAreaSectors) * kSectorSize + tables + tree.totalFileBytes();
    if (estimate > kLongMax)
        raise(kOverflow, "clsISO9660Writer.ISOSize",
              "the files add up to " + std::to_string(tree.totalFileBytes()) + " bytes; an image holds less than 2 GiB");
    return int32_t(estimate);
}

Layout planImage(const Tree& tree, const ImageOptions& options) {
    if (tree.dirs().size() > kMostDirectories)
        raise(kOverflow, kSource,
              std::to_string(tree.dirs().size()) + " directories are more than a path table can number (65535)");
    if (options.imageStart < 0)
        raise(kInvalidArgument, kSource, "the image start " + std::to_string(options.imageStart) + " is no block address");
    Layout layout;
    layout.imageStart = options.imageStart;
    // Comes before the members are gathered, so a tree with too much file data fails early.
    layout.sizeEstimate = estimateImageSize(tree);
    layout.joliet = options.joliet;
    layout.descriptorSectors = options.joliet ? 3 : 2;
    gatherMembers(tree, layout);
    if (options.playerSafe) {
        checkDepth(tree, layout);
        // Must be set before anything is placed: recordLength, dirId and fileId all choose by it.
        layout.primary.names = Hierarchy::Names::playerSafe;
        mapNames(layout.primary, tree, layout, NameScheme::playerSafe);
    } else {
        checkTreeNames(tree, layout);
    }
    if (options.joliet) {
        layout.jolietTree.names = Hierarchy::Names::joliet;
        mapNames(layout.jolietTree, tree, layout, NameScheme::joliet, options.jolietLongest);
    }

    // The first sector after the terminator: 18, or 19 with Joliet.
    int64_t next = int64_t(kPrimaryDescriptorSector) + layout.descriptorSectors;
    placeTables(layout.primary, tree, layout, next);
    // The tables of both hierarchies come before the directories of either, so these four calls
    // can't be regrouped by hierarchy.
    if (options.joliet) placeTables(layout.jolietTree, tree, layout, next);
    placeDirs(layout.primary, tree, layout, next);
    if (options.joliet) placeDirs(layout.jolietTree, tree, layout, next);
    layout.firstFileSector = checkedLong(next, "the first file location");
    layout.fileLocations.reserve(layout.files.size());
    for (const FileEntry* f : layout.files) {
        // A file an earlier session recorded stays where it is: counted from this image's
        // sector 0 it lies before it, and it takes no sectors here.
        if (f->recorded()) {
            // The result is negative: block 1000 seen from an image starting at 5000 is -4000, and
            // adding the image start again gives 1000.
            layout.fileLocations.push_back(int32_t(int64_t(f->recordedBlock) - options.imageStart));
            continue;
        }
        if (next > kLongMax) raise(kOverflow, kSource, "the location of " + f->fullPath() + " exceeds the signed 32-bit range");
        layout.fileLocations.push_back(int32_t(next));
        // An empty file also takes a sector, so no two files placed here share a location.
        next += sectorsFor(f->Size);
    }
    // Progress counts bytes in a signed 32-bit value, so the whole image must fit it.
    checkedLong(next * kSectorSize + 1, "the image size in bytes");
    // The byte check above limits next to 1048575 sectors, so this cast can't overflow.
    layout.volumeSpaceSize = int32_t(next);
    // Only an image placed after block 0 needs this test; at 0 the size check already covers it.
    if (options.imageStart > 0 && int64_t(options.imageStart) + next > kLongMax)
        raise(kOverflow, kSource,
              "an image of " + std::to_string(next) + " sectors placed at block " + std::to_string(options.imageStart) +
                  " would end past the signed 32-bit block range");
    return layout;
}

void applyLayout(Tree& tree, const Layout& layout) {
    for (size_t i = 0; i < layout.primary.dirs.size(); ++i) {
        DirEntry& d = tree.dir(i);
        d.Location = layout.primary.dirs[i].location;
        // Path table numbers start at 1 for the root. planImage refuses more than 65535
        // directories, so the last number still fits 16 bits.
        d.Number = uint16_t(i + 1);
        d.placed = true;
    }
    size_t i = 0;
    for (FileEntry& f : tree.files()) {
        // Relies on gatherMembers having walked the files in this same order.
        f.Location = layout.fileLocations[i++];
        f.placed = true;
    }
}

}  // namespace velmora::iso
