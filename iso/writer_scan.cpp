// AddDir: a local folder and everything below it becomes a directory subtree.
#include <algorithm>

#include "common/failure.h"
#include "iso/iso9660_writer.h"
#include "iso/local_fs.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

constexpr const char* kSource = "clsISO9660Writer.AddDir";

// Why a scan leaves an entry out; empty for what it takes.
const char* reasonToSkip(const FolderEntry& e) {
    if (isHiddenName(e.name)) return "hidden (its name starts with a dot)";
    switch (e.kind) {
    case FolderEntry::Kind::folder:
    case FolderEntry::Kind::regularFile: return "";
    case FolderEntry::Kind::pipe: return "a pipe (FIFO), not a file";
    case FolderEntry::Kind::socket: return "a socket, not a file";
    case FolderEntry::Kind::device: return "a device, not a file";
    case FolderEntry::Kind::danglingLink: return "a link to nothing";
    case FolderEntry::Kind::other: break;
    }
    return "neither a file nor a folder that can be looked at";
}

}  // namespace

// The place is taken: by this very file (a folder added twice) nothing is
// lost; by another file, one of the two would be, so the scan fails.
void clsISO9660Writer::refuseClash(const std::string& local, const std::string& isoDir, const std::string& name) const {
    if (std::string why = placeTakenReason(local, isoDir, name); !why.empty()) raise(kFileAlreadyExists, kSource, why);
}

bool clsISO9660Writer::AddDir(const std::string& strLocalDir, const std::string& strISOPath) {
    if (busy()) return false;
    const std::string isoDir = normaliseDirPath(strISOPath);
    const std::string localDir = withLocalSeparator(strLocalDir);
    // Looked at without its final separator, so that a file named "song.mp3/" is still a file.
    const std::string bare = localDir.substr(0, localDir.size() - 1);
    switch (pathKind(bare.empty() ? localDir : bare)) {
    case PathKind::missing: raise(kFileNotFound, kSource, "no such folder: " + strLocalDir);
    case PathKind::other: return false;
    case PathKind::folder: break;
    }
    skipped_.clear();
    const BusyScope busy(*this);
    // All or nothing: a scan that fails takes back what it added.
    const Tree::Mark before = tree_.mark();
    try {
        const std::string name = localName(bare);
        // An existing directory of that name is used as it is.
        newDir(isoDir, name, localDir);
        std::string base = normaliseDirPath(name);
        base.pop_back();
        std::vector<FileIdentity> trail;
        scanFolder(localDir, isoDir + base + kIsoSeparator, trail);
    } catch (...) {
        tree_.rollBack(before);
        throw;
    }
    return true;
}

// Files of a folder first, in name order, then each subfolder as a directory
// and its contents. What is not a file or folder, and hidden entries, are left
// out and listed in skipped_; a file that another one already holds the place
// of, or that cannot be read, fails the scan.
void clsISO9660Writer::scanFolder(const std::string& folder, const std::string& isoDir,
                                  std::vector<FileIdentity>& trail) {
    auto self = identityOf(folder);
    if (!self) return;
    if (std::find(trail.begin(), trail.end(), *self) != trail.end()) {
        skipped_.push_back({folder, "a link back to a folder that holds it"});
        return;
    }
    trail.push_back(*self);
    const std::vector<FolderEntry> entries = listFolder(folder);
    // A directory that could not be made (its parent is missing) takes no files.
    const bool dirExists = tree_.findDir(isoDir).has_value();
    if (dirExists) tree_.reserveFiles(entries.size());
    // Every file found here holds these two, not a copy of each.
    const SharedString sharedIsoDir(isoDir), sharedFolder(folder);
    std::vector<const FolderEntry*> subfolders;
    for (const FolderEntry& e : entries) {
        yieldToHost(yield_);
        if (const char* why = reasonToSkip(e); *why) {
            skipped_.push_back({folder + e.name, why});
            continue;
        }
        if (e.kind == FolderEntry::Kind::folder) {
            subfolders.push_back(&e);
            continue;
        }
        if (!e.unreadable.empty()) raise(kPathFileAccess, kSource, "cannot read " + folder + e.name + ": " + e.unreadable);
        // What AddFile would do with folder + name, from the listing's own facts.
        if (dirExists && !addCheckedFile(e.name, sharedFolder, sharedIsoDir, e.length))
            refuseClash(folder + e.name, isoDir, e.name);
    }
    for (const FolderEntry* sub : subfolders) {
        yieldToHost(yield_);
        const std::string local = folder + sub->name;
        newDir(isoDir, sub->name, local);
        std::string child = normaliseDirPath(sub->name);
        child.pop_back();
        scanFolder(local + localSeparator(), isoDir + child + kIsoSeparator, trail);
    }
    trail.pop_back();
}

}  // namespace velmora::iso
