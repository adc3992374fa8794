#include "iso/tree.h"

#include "iso/paths.h"

namespace velmora::iso {

std::string DirEntry::path() const { return isRoot() ? std::string(kRootPath) : ParentPath + Name + kIsoSeparator; }

std::string FileEntry::localPath() const { return withLocalSeparator(LocalDir) + Name; }

Tree::Tree() {
    DirEntry root;
    root.ParentPath = std::string(kRootPath);
    root.root = true;
    appendDir(std::move(root));
}

std::optional<size_t> Tree::findDir(const std::string& path) const {
    auto it = dirByPath_.find(foldCase(normaliseDirPath(path)));
    if (it == dirByPath_.end()) return std::nullopt;
    return it->second;
}

const std::vector<size_t>& Tree::childDirs(const std::string& path) const {
    static const std::vector<size_t> none;
    auto it = childrenByPath_.find(foldCase(normaliseDirPath(path)));
    return it == childrenByPath_.end() ? none : it->second;
}

const FileEntry* Tree::findFileExactly(const std::string& fullPath) const {
    auto range = fileByFoldedPath_.equal_range(foldCase(fullPath));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->IsoDir.size() + it->second->Name.size() == fullPath.size() &&
            it->second->fullPath() == fullPath)
            return &*it->second;
    return nullptr;
}

const FileEntry* Tree::findFileIgnoringCase(const std::string& fullPath) const {
    const FileEntry* first = nullptr;
    auto range = fileByFoldedPath_.equal_range(foldCase(fullPath));
    for (auto it = range.first; it != range.second; ++it)
        if (!first || it->second->order_ < first->order_) first = &*it->second;
    return first;
}

bool Tree::nameTaken(const std::string& isoDir, const std::string& name) const {
    auto range = fileByFoldedPath_.equal_range(foldCase(isoDir + name));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->Name == name && equalsIgnoringCase(it->second->IsoDir, isoDir)) return true;
    return false;
}

std::vector<const FileEntry*> Tree::filesWithIsoDir(const std::string& isoDir) const {
    std::vector<const FileEntry*> out;
    auto it = filesByIsoDir_.find(isoDir);
    if (it != filesByIsoDir_.end()) out.assign(it->second.begin(), it->second.end());
    return out;
}

size_t Tree::countWithIsoDir(const std::string& isoDir) const {
    auto it = filesByIsoDir_.find(isoDir);
    return it == filesByIsoDir_.end() ? 0 : it->second.size();
}

void Tree::indexDir(size_t index) {
    const DirEntry& d = dirs_[index];
    dirByPath_.emplace(foldCase(d.path()), index);
    if (index != 0) childrenByPath_[foldCase(d.ParentPath)].push_back(index);
}

void Tree::rebuildDirIndex() {
    dirByPath_.clear();
    childrenByPath_.clear();
    for (size_t i = 0; i < dirs_.size(); ++i) indexDir(i);
}

void Tree::appendDir(DirEntry entry) {
    dirs_.push_back(std::move(entry));
    indexDir(dirs_.size() - 1);
}

void Tree::appendFile(FileEntry entry) {
    entry.order_ = nextOrder_++;
    auto it = files_.insert(files_.end(), std::move(entry));
    fileByFoldedPath_.emplace(foldCase(it->fullPath()), it);
    auto& sameDir = filesByIsoDir_[it->IsoDir];
    it->inIsoDir_ = sameDir.insert(sameDir.end(), &*it);
    totalFileBytes_ += it->Size;
}

void Tree::unindexFile(FileList::iterator it) {
    auto range = fileByFoldedPath_.equal_range(foldCase(it->fullPath()));
    for (auto m = range.first; m != range.second; ++m)
        if (m->second == it) {
            fileByFoldedPath_.erase(m);
            break;
        }
    auto sameDir = filesByIsoDir_.find(it->IsoDir);
    sameDir->second.erase(it->inIsoDir_);
    if (sameDir->second.empty()) filesByIsoDir_.erase(sameDir);
    totalFileBytes_ -= it->Size;
}

bool Tree::removeFile(const std::string& fullPath) {
    const FileEntry* found = findFileExactly(fullPath);
    if (!found) return false;
    auto range = fileByFoldedPath_.equal_range(foldCase(fullPath));
    for (auto m = range.first; m != range.second; ++m)
        if (&*m->second == found) {
            FileList::iterator it = m->second;
            unindexFile(it);
            files_.erase(it);
            return true;
        }
    return false;
}

void Tree::removeDirsBelow(const std::string& pathPrefix) {
    for (auto it = files_.begin(); it != files_.end();) {
        if (startsWithIgnoringCase(it->IsoDir, pathPrefix)) {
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
