// The tree of an image: the ordered directory and file lists, with hash
// indexes beside them so that adding, finding and removing entries never scans
// the lists. The lists' order is the order of the image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "iso/hash_slots.h"
#include "iso/shared_string.h"

namespace velmora::iso {

struct DirEntry {
    std::string Name;        // empty for the root
    std::string ParentPath;  // normalised; "\" for the root and its children
    std::string LocalPath;   // local folder it was made from; may be empty
    int32_t Location = 0;    // set by a build
    uint16_t Number = 0;     // list position + 1; set by a build
    bool placed = false;     // Location and Number come from a build
    bool root = false;       // entry 0 of the list
    std::string loadedTail;  // what followed ParentPath in a loaded project; saved back until a build

    bool isRoot() const { return root; }
    // ParentPath + Name + "\", or "\" for the root.
    std::string path() const;
};

struct FileEntry {
    std::string Name;      // the ISO file name
    SharedString IsoDir;    // normalised, in the caller's spelling; shared by the files of one folder
    SharedString LocalDir;  // local folder up to and including its separator; may be empty
    int32_t Size = 0;
    int32_t Location = 0;  // set by a build
    bool placed = false;
    std::string loadedTail;  // what followed Size in a loaded project; saved back until a build
    // The disc block where an earlier session recorded the data; -1 for a file read from LocalDir.
    // A recorded file is listed again at that extent and takes no room in the new session.
    int32_t recordedBlock = -1;

    bool recorded() const { return recordedBlock >= 0; }
    std::string fullPath() const { return IsoDir.str() + Name; }
    // The path the data is read from: LocalDir (with its separator) followed by Name.
    std::string localPath() const;

private:
    friend class Tree;
    uint64_t order_ = 0;               // increases along the list
    FileEntry* prevInIsoDir_ = nullptr;  // the chain of files with the same IsoDir, in list order
    FileEntry* nextInIsoDir_ = nullptr;
};

class Tree {
public:
    using FileList = std::list<FileEntry>;

    Tree();  // the root alone
    // The indexes point into the lists, so a tree moves but is never copied.
    Tree(Tree&&) = default;
    Tree& operator=(Tree&&) = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const std::vector<DirEntry>& dirs() const { return dirs_; }
    const FileList& files() const { return files_; }
    // Access that may change entries counts as a change (revision()).
    FileList& files() {
        revision_.next();
        return files_;
    }
    DirEntry& dir(size_t index) {
        revision_.next();
        return dirs_[index];
    }
    // A number that changes with every change of the tree, so that what was worked out from
    // it (an image's layout) can tell whether it still holds.
    uint64_t revision() const { return revision_.count; }
    size_t fileCount() const { return files_.size(); }
    // The bytes of the files read from local files (recorded ones take no room).
    int64_t totalFileBytes() const { return totalFileBytes_; }

    // The position of the directory with this path, letter case ignored; a
    // trailing "\" is optional.
    std::optional<size_t> findDir(const std::string& path) const;
    // Directories whose ParentPath equals the given path (case ignored), in list order.
    const std::vector<size_t>& childDirs(const std::string& path) const;

    // A file with exactly this full path (letter case significant).
    bool hasFile(const std::string& fullPath) const { return findFileExactly(fullPath) != nullptr; }
    const FileEntry* findFileExactly(const std::string& fullPath) const;
    // The first file, in list order, whose full path equals this one with case ignored.
    const FileEntry* findFileIgnoringCase(const std::string& fullPath) const;
    // True when the directory `isoDir` already holds a file named `name`, letter
    // case ignored in both: readers that fold case (Linux's default iso9660
    // mount, Windows) would see two such files as one.
    bool nameTaken(const std::string& isoDir, const std::string& name) const { return fileNamed(isoDir, name); }
    // That file, or nothing.
    const FileEntry* fileNamed(const std::string& isoDir, const std::string& name) const;
    // Files whose IsoDir equals the text exactly, in list order.
    std::vector<const FileEntry*> filesWithIsoDir(const std::string& isoDir) const;
    size_t countWithIsoDir(const std::string& isoDir) const;

    // Appends a directory; the caller has checked that its parent exists and its path is free.
    void appendDir(DirEntry entry);
    // Appends a file unless its directory holds its name (case ignored in
    // both); the caller has checked that the directory exists.
    bool appendFile(FileEntry entry);
    // Room in the index for `count` more files, when that many are about to be appended.
    void reserveFiles(size_t count) { fileByFoldedPath_.reserve(files_.size() + count); }
    bool removeFile(const std::string& fullPath);
    // Removes every directory whose path, and every file whose IsoDir, begins with
    // the prefix (case ignored). The root is never removed.
    void removeDirsBelow(const std::string& pathPrefix);

    // A tree of the same entries in the same order, indexed anew.
    static Tree copyOf(const Tree& other);
    // How long the lists are, so that what was appended since can be taken back.
    struct Mark {
        size_t dirs = 0;
        size_t files = 0;
    };
    Mark mark() const { return {dirs_.size(), files_.size()}; }
    // Removes every directory and file appended after the mark.
    void rollBack(Mark mark);

private:
    void indexDir(size_t index);
    // The index's entry of the file with exactly this full path, or null.
    const FileList::iterator* exactly(const std::string& fullPath) const;
    const FileEntry* takenUnder(uint64_t key, const std::string& isoDir, const std::string& name) const;
    void rebuildDirIndex();
    void unindexFile(FileList::iterator it);

    // Files are indexed by a hash of their folded full path; the entries
    // themselves settle collisions, so no key text is stored per file.
    struct IsoDirChain {
        FileEntry* first = nullptr;
        FileEntry* last = nullptr;
        size_t count = 0;
    };

    std::vector<DirEntry> dirs_;
    std::unordered_map<std::string, size_t> dirByPath_;                     // folded path
    std::unordered_map<std::string, std::vector<size_t>> childrenByPath_;  // folded parent path
    FileList files_;
    HashSlots<FileList::iterator> fileByFoldedPath_;
    std::unordered_map<std::string, IsoDirChain> filesByIsoDir_;  // exact IsoDir
    uint64_t nextOrder_ = 0;
    int64_t totalFileBytes_ = 0;

    // A tree moved into another's place counts on from the higher of the two counts, so the
    // place never shows a count it showed before.
    struct Revision {
        uint64_t count = 0;
        Revision() = default;
        Revision(Revision&& other) noexcept : count(other.count) {}
        Revision& operator=(Revision&& other) noexcept {
            count = std::max(count, other.count) + 1;
            return *this;
        }
        void next() { ++count; }
    };
    Revision revision_;
};

}  // namespace velmora::iso
