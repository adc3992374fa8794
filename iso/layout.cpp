#include "iso/layout.h"

#include <limits>
#include <type_traits>
#include <string>

#include "common/failure.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

constexpr const char* kSource = "clsISO9660Writer.CreateISO";
constexpr int64_t kLongMax = std::numeric_limits<int32_t>::max();
constexpr size_t kMostDirectories = 65535;  // path table parent numbers are 16-bit

int32_t checkedLong(int64_t value, const char* what) {
    if (value > kLongMax) raise(kOverflow, kSource, std::string(what) + " exceeds the signed 32-bit range");
    return int32_t(value);
}

// The record length is one byte, which bounds the name (ECMA-119 9.1.1).
template <class Entry>
void checkName(const Entry& entry, int32_t fixedBytes, const char* kind) {
    const size_t longest = size_t(kLongestRecord - fixedBytes);
    if (!entry.Name.empty() && entry.Name.size() <= longest) return;
    std::string path;
    if constexpr (std::is_same_v<Entry, FileEntry>) path = entry.fullPath();
    else path = entry.path();
    if (entry.Name.empty()) raise(kInvalidArgument, kSource, std::string(kind) + " with an empty name in " + path);
    raise(kOverflow, kSource,
          std::string(kind) + " name of " + std::to_string(entry.Name.size()) +
              " bytes is too long for its directory record (at most " + std::to_string(longest) + "): " + path);
}

int64_t pathTableBytes(const Tree& tree) {
    int64_t total = pathTableRecordLength(1);  // the root's identifier is one 0x00 byte
    for (size_t i = 1; i < tree.dirs().size(); ++i) total += pathTableRecordLength(tree.dirs()[i].Name.size());
    return total;
}

// Parents, subdirectories and files of every directory, each list in list order.
void gatherMembers(const Tree& tree, Layout& layout) {
    const auto& dirs = tree.dirs();
    layout.dirs.resize(dirs.size());
    for (size_t i = 1; i < dirs.size(); ++i) {
        checkName(dirs[i], subdirRecordLength(0), "directory");
        auto parent = tree.findDir(dirs[i].ParentPath);
        if (!parent || *parent >= i)
            raise(kPathFileAccess, kSource, "directory " + dirs[i].path() + " has no parent before it in the tree");
        layout.dirs[i].parent = *parent;
        layout.dirs[*parent].subdirs.push_back(i);
    }
    for (const FileEntry& f : tree.files()) {
        checkName(f, fileRecordLength(0), "file");
        // A file belongs to the directory that AddFile found for it, whatever
        // the letter case of the IsoDir it was given.
        auto dir = tree.findDir(f.IsoDir);
        if (!dir) raise(kPathFileAccess, kSource, "file " + f.fullPath() + " is in no directory of the tree");
        layout.dirs[*dir].files.push_back(&f);
    }
}

int64_t extentBytes(const Tree& tree, const DirPlan& plan) {
    ExtentCursor cursor;
    cursor.place(kDotRecordLength);
    cursor.place(kDotRecordLength);
    for (size_t s : plan.subdirs) cursor.place(subdirRecordLength(tree.dirs()[s].Name.size()));
    for (const FileEntry* f : plan.files) cursor.place(fileRecordLength(f->Name.size()));
    return cursor.size();
}

}  // namespace

int32_t estimateImageSize(const Tree& tree) {
    const int64_t tables = 2 * sectorsFor(pathTableBytes(tree)) * kSectorSize;
    const int64_t estimate = int64_t(kSystemAreaSectors) * kSectorSize + tables + tree.totalFileBytes();
    if (estimate > kLongMax)
        raise(kOverflow, "clsISO9660Writer.ISOSize",
              "the files add up to " + std::to_string(tree.totalFileBytes()) + " bytes; an image holds less than 2 GiB");
    return int32_t(estimate);
}

Layout planImage(const Tree& tree) {
    if (tree.dirs().size() > kMostDirectories)
        raise(kOverflow, kSource,
              std::to_string(tree.dirs().size()) + " directories are more than a path table can number (65535)");
    Layout layout;
    layout.sizeEstimate = estimateImageSize(tree);
    layout.pathTableBytes = pathTableBytes(tree);
    layout.pathTableSectors = int32_t(sectorsFor(layout.pathTableBytes));
    layout.typeLTableSector = kTypeMTableSector + layout.pathTableSectors;
    gatherMembers(tree, layout);

    int64_t next = int64_t(layout.typeLTableSector) + layout.pathTableSectors;
    for (DirPlan& plan : layout.dirs) {
        plan.extentBytes = extentBytes(tree, plan);
        plan.sectors = int32_t(sectorsFor(plan.extentBytes));
        plan.location = checkedLong(next, "a directory location");
        next += plan.sectors;
    }
    layout.firstFileSector = checkedLong(next, "the first file location");
    layout.fileLocations.reserve(tree.fileCount());
    for (const FileEntry& f : tree.files()) {
        if (next > kLongMax) raise(kOverflow, kSource, "the location of " + f.fullPath() + " exceeds the signed 32-bit range");
        layout.fileLocations.push_back(int32_t(next));
        next += sectorsFor(f.Size);
    }
    // Progress counts bytes in a signed 32-bit value, so the whole image must fit it.
    checkedLong(next * kSectorSize + 1, "the image size in bytes");
    layout.volumeSpaceSize = int32_t(next);
    return layout;
}

void applyLayout(Tree& tree, const Layout& layout) {
    for (size_t i = 0; i < layout.dirs.size(); ++i) {
        DirEntry& d = tree.dir(i);
        d.Location = layout.dirs[i].location;
        d.Number = uint16_t(i + 1);
        d.placed = true;
    }
    size_t i = 0;
    for (FileEntry& f : tree.files()) {
        f.Location = layout.fileLocations[i++];
        f.placed = true;
    }
}

}  // namespace velmora::iso
