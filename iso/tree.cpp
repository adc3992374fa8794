/*
 * Keeps the directory and file lists of an image in step with the hash indexes and per-folder
 * chains beside them. Appending links an entry into the list, the index and the totals; removing a
 * file undoes this through unindexFile before the list node is erased. Directories are indexed by
 * position, so removing them ends in a full index rebuild, while files are indexed by list
 * iterators, which stay valid as other files come and go. Lookups hash the case-folded path and
 * then compare the entries themselves.
 */
#include "iso/tree.h"

#include <iterator>

#include "iso/paths.h"

namespace velmora::iso {

// The root needs its own case: its ParentPath is already "\" and its Name is empty, so joining
// them would give "\\".
std::string DirEntry::path() const { return isRoot() ? std::string(kRootPath) : ParentPath + Name + kIsoSeparator; }

std::string FileEntry::localPath() const { return withLocalSeparator(LocalDir.str()) + Name; }

namespace {

// The index key of a directory path: folded, with its final "\", built in one allocation.
std::string dirKey(const std::string& path) {
    // "\A", "\A\" and "\a" all give one key, and an empty path gives the root's. The extra byte
    // reserved is for the separator.
    std::string key;
    key.reserve(path.size() + 1);
    key = path;
    if (key.empty() || key.back() != kIsoSeparator) key += kIsoSeparator;
    for (char& c : key) c = foldByte(c);
    return key;
}

// The index key of a file: FNV-1a over its folded full path, given in one or two pieces.
uint64_t fileKey(std::string_view isoDir, std::string_view name = {}) {
    // The hash runs on from one piece to the next, so "\A\" with "X.MP3" gives the same key as
    // "\A\X.MP3" whole. Lookups by full path and by folder and name depend on this.
    uint64_t h = 14695981039346656037ull;
    for (std::string_view part : {isoDir, name})
        for (char c : part) h = (h ^ uint8_t(foldByte(c))) * 1099511628211ull;
    return h;
}

bool fullPathEqualsIgnoringCase(const FileEntry& f, std::string_view fullPath) {
    // The path is cut where this entry's folder ends, without joining strings. The length test
    // comes first: it keeps both substr calls within the text.
    const size_t dir = f.IsoDir.str().size();
    return fullPath.size() == dir + f.Name.size() && equalsIgnoringCase(f.IsoDir.str(), fullPath.substr(0, dir)) &&
           equalsIgnoringCase(f.Name, fullPath.substr(dir));
}

bool fullPathEquals(const FileEntry& f, std::string_view fullPath) {
    const size_t dir = f.IsoDir.str().size();
    return fullPath.size() == dir + f.Name.size() && fullPath.substr(0, dir) == f.IsoDir.str() &&
           fullPath.substr(dir) == f.Name;
}

}  // namespace

Tree::Tree() {
    DirEntry root;
    root.ParentPath = std::string(kRootPath);
    root.root = true;
    appendDir(std::move(root));
}

std::optional<size_t> Tree::findDir(const std::string& path) const {
    auto it = dirByPath_.find(dirKey(path));
    if (it == dirByPath_.end()) return std::nullopt;
    return it->second;
}

const std::vector<size_t>& Tree::childDirs(const std::string& path) const {
    static const std::vector<size_t> none;
    auto it = childrenByPath_.find(dirKey(path));
    return it == childrenByPath_.end() ? none : it->second;
}

const Tree::FileList::iterator* Tree::exactly(const std::string& fullPath) const {
    // The pointer leads into the index itself, so it must not be used after the index changes.
    return fileByFoldedPath_.find(fileKey(fullPath), [&](FileList::iterator f) { return fullPathEquals(*f, fullPath); });
}

const FileEntry* Tree::findFileExactly(const std::string& fullPath) const {
    const FileList::iterator* found = exactly(fullPath);
    return found ? &**found : nullptr;
}

const FileEntry* Tree::findFileIgnoringCase(const std::string& fullPath) const {
    const FileEntry* first = nullptr;
    // Every match is looked at (none is accepted), for the first in list order.
    fileByFoldedPath_.find(fileKey(fullPath), [&](FileList::iterator f) {
        if (fullPathEqualsIgnoringCase(*f, fullPath) && (!first || f->order_ < first->order_)) first = &*f;
        return false;
    });
    return first;
}

const FileEntry* Tree::fileNamed(const std::string& isoDir, const std::string& name) const {
    return takenUnder(fileKey(isoDir, name), isoDir, name);
}

const FileEntry* Tree::takenUnder(uint64_t key, const std::string& isoDir, const std::string& name) const {
    auto found = fileByFoldedPath_.find(key, [&](FileList::iterator f) {
        // Unlike the full-path lookups, folder and name must each match on their own. The key is
        // passed in so that appendFile hashes once for both its check and its insert.
        return equalsIgnoringCase(f->Name, name) && equalsIgnoringCase(f->IsoDir.str(), isoDir);
    });
    return found ? &**found : nullptr;
}

std::vector<const FileEntry*> Tree::filesWithIsoDir(const std::string& isoDir) const {
    std::vector<const FileEntry*> out;
    // The chains go by exact spelling: files under "\A\" and "\a\" are in separate chains, though
    // findDir takes both for one directory.
    auto it = filesByIsoDir_.find(isoDir);
    if (it == filesByIsoDir_.end()) return out;
    out.reserve(it->second.count);
    for (const FileEntry* f = it->second.first; f; f = f->nextInIsoDir_) out.push_back(f);
    return out;
}

size_t Tree::countWithIsoDir(const std::string& isoDir) const {
    auto it = filesByIsoDir_.find(isoDir);
    return it == filesByIsoDir_.end() ? 0 : it->second.count;
}

void Tree::indexDir(size_t index) {
    const DirEntry& d = dirs_[index];
    dirByPath_.emplace(dirKey(d.path()), index);
    // The root's ParentPath is its own path, so without this test it would be listed as its own
    // child.
    if (index != 0) childrenByPath_[dirKey(d.ParentPath)].push_back(index);
}

void Tree::rebuildDirIndex() {
    dirByPath_.clear();
    childrenByPath_.clear();
    for (size_t i = 0; i < dirs_.size(); ++i) indexDir(i);
}

void Tree::appendDir(DirEntry entry) {
    revision_.next();
    dirs_.push_back(std::move(entry));
    indexDir(dirs_.size() - 1);
}

bool Tree::appendFile(FileEntry entry) {
    const uint64_t key = fileKey(entry.IsoDir.str(), entry.Name);
    // A refused file returns before the revision, the order count or any index is touched.
    if (takenUnder(key, entry.IsoDir.str(), entry.Name)) return false;
    revision_.next();
    entry.order_ = nextOrder_++;
    auto it = files_.insert(files_.end(), std::move(entry));
    fileByFoldedPath_.insert(key, it);
    IsoDirChain& chain = filesByIsoDir_[it->IsoDir.str()];
    if (chain.last) it->IsoDir = chain.last->IsoDir;  // the same text: kept once for the folder
    it->prevInIsoDir_ = chain.last;
    (chain.last ? chain.last->nextInIsoDir_ : chain.first) = &*it;
    chain.last = &*it;
    ++chain.count;
    if (!it->recorded()) totalFileBytes_ += it->Size;
    return true;
}

void Tree::unindexFile(FileList::iterator it) {
    // Key and chain are found again from Name and IsoDir, so both must still read as they did when
    // the file was indexed.
    fileByFoldedPath_.erase(fileKey(it->IsoDir.str(), it->Name), it);
    auto chain = filesByIsoDir_.find(it->IsoDir.str());
    FileEntry& f = *it;
    (f.prevInIsoDir_ ? f.prevInIsoDir_->nextInIsoDir_ : chain->second.first) = f.nextInIsoDir_;
    (f.nextInIsoDir_ ? f.nextInIsoDir_->prevInIsoDir_ : chain->second.last) = f.prevInIsoDir_;
    // An emptied chain is dropped, so the map holds no folder without files.
    if (--chain->second.count == 0) filesByIsoDir_.erase(chain);
    if (!it->recorded()) totalFileBytes_ -= it->Size;
}

bool Tree::removeFile(const std::string& fullPath) {
    revision_.next();
    const FileList::iterator* found = exactly(fullPath);
    if (!found) return false;
    // Copied out of the index, since unindexFile removes the slot that found points to.
    const FileList::iterator it = *found;
    unindexFile(it);
    files_.erase(it);
    return true;
}

void Tree::rollBack(Mark mark) {
    revision_.next();
    // Only the lengths are compared, so the mark holds only if nothing older was removed since.
    // With 12 files and a mark of 10, the last two go.
    while (files_.size() > mark.files) {
        auto last = std::prev(files_.end());
        unindexFile(last);
        files_.erase(last);
    }
    if (dirs_.size() > mark.dirs) {
        dirs_.resize(mark.dirs);
        rebuildDirIndex();
    }
}

Tree Tree::copyOf(const Tree& other) {
    Tree copy;
    // The root is assigned in place, as the constructor has already indexed it under the same
    // path.
    copy.dirs_.front() = other.dirs_.front();
    for (size_t i = 1; i < other.dirs_.size(); ++i) copy.appendDir(other.dirs_[i]);
    for (const FileEntry& f : other.files_) {
        FileEntry entry = f;
        // appendFile does not set nextInIsoDir_, so a pointer left here would lead a walk into the
        // other tree's files.
        entry.prevInIsoDir_ = entry.nextInIsoDir_ = nullptr;  // the copy's own chains are made by appendFile
        copy.appendFile(std::move(entry));
    }
    return copy;
}

void Tree::removeDirsBelow(const std::string& pathPrefix) {
    revision_.next();
    for (auto it = files_.begin(); it != files_.end();) {
        // The prefix is plain text: "\A\" takes that directory and all below it, while "\A" would
        // also take "\AB\".
        if (startsWithIgnoringCase(it->IsoDir.str(), pathPrefix)) {
            unindexFile(it);
            it = files_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<DirEntry> kept;
    kept.reserve(dirs_.size());
    for (size_t i = 0; i < dirs_.size(); ++i)
        if (i == 0 || !startsWithIgnoringCase(dirs_[i].path(), pathPrefix)) kept.push_back(std::move(dirs_[i]));
    dirs_ = std::move(kept);
    rebuildDirIndex();
}

}  // namespace velmora::iso
