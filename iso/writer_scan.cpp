// AddDir: a local folder and everything below it becomes a directory subtree.
#include <algorithm>

#include "common/failure.h"
#include "iso/iso9660_writer.h"
#include "iso/local_fs.h"
#include "iso/paths.h"

namespace velmora::iso {

bool clsISO9660Writer::AddDir(const std::string& strLocalDir, const std::string& strISOPath) {
    const std::string isoDir = normaliseDirPath(strISOPath);
    const std::string localDir = withLocalSeparator(strLocalDir);
    // Looked at without its final separator, so that a file named "song.mp3/" is still a file.
    const std::string bare = localDir.substr(0, localDir.size() - 1);
    switch (pathKind(bare.empty() ? localDir : bare)) {
    case PathKind::missing: raise(kFileNotFound, "clsISO9660Writer.AddDir", "no such folder: " + strLocalDir);
    case PathKind::other: return false;
    case PathKind::folder: break;
    }
    const std::string name = localName(bare);
    // An existing directory of that name is used as it is.
    NewDir(isoDir, name, localDir);
    std::string base = normaliseDirPath(name);
    base.pop_back();
    std::vector<FolderIdentity> trail;
    scanFolder(localDir, isoDir + base + kIsoSeparator, trail);
    return true;
}

// Files of a folder first, in name order, then each subfolder as a directory
// and its contents. Files that AddFile refuses (hidden, special, taken) are skipped.
void clsISO9660Writer::scanFolder(const std::string& folder, const std::string& isoDir,
                                  std::vector<FolderIdentity>& trail) {
    auto self = folderIdentity(folder);
    if (!self || std::find(trail.begin(), trail.end(), *self) != trail.end()) return;  // a link back up
    trail.push_back(*self);
    const std::vector<FolderEntry> entries = listFolder(folder);
    std::vector<const FolderEntry*> subfolders;
    for (const FolderEntry& e : entries) {
        yieldToHost(yield_);
        if (isHiddenName(e.name)) continue;  // hidden folders are left out like hidden files
        if (e.kind == FolderEntry::Kind::folder) subfolders.push_back(&e);
        // What AddFile would do with folder + name, from the listing's own facts.
        if (e.kind == FolderEntry::Kind::regularFile) addCheckedFile(e.name, folder, isoDir, e.length);
    }
    for (const FolderEntry* sub : subfolders) {
        yieldToHost(yield_);
        const std::string local = folder + sub->name;
        NewDir(isoDir, sub->name, local);
        std::string child = normaliseDirPath(sub->name);
        child.pop_back();
        scanFolder(local + kLocalSeparator, isoDir + child + kIsoSeparator, trail);
    }
    trail.pop_back();
}

}  // namespace velmora::iso
