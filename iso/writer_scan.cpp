// AddDir: a local folder and everything below it becomes a directory subtree.
#include <algorithm>

#include "common/failure.h"
#include "iso/folder_listings_ahead.h"
#include "iso/iso9660_writer.h"
#include "iso/local_fs.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

constexpr const char* kSource = "clsISO9660Writer.AddDir";

// A folder with this many subfolders or more has their listings asked for ahead, on up to
// kListingThreads threads, at most kListingsAhead of them past the one being scanned (each
// listing waits in memory until the scan reaches its folder).
constexpr size_t kSubfoldersToListAhead = 4;
constexpr unsigned kListingThreads = 4;
constexpr size_t kListingsAhead = 8;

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
        // Its threads end with the scan, before a failed one is taken back.
        FolderListingsAhead ahead(kListingThreads);
        scanFolder(localDir, isoDir + base + kIsoSeparator, trail, ahead, nullptr);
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
void clsISO9660Writer::scanFolder(const std::string& folder, const std::string& isoDir, std::vector<FileIdentity>& trail,
                                  FolderListingsAhead& ahead, const std::shared_ptr<PendingListing>& listed) {
    auto self = identityOf(folder);
    if (!self) return;
    if (std::find(trail.begin(), trail.end(), *self) != trail.end()) {
        skipped_.push_back({folder, "a link back to a folder that holds it"});
        return;
    }
    trail.push_back(*self);
    // Taken only here, after the link test, so that a folder the scan does not enter fails nothing.
    const std::vector<FolderEntry> entries = listed ? ahead.take(*listed) : listFolder(folder);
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
    // The next subfolders' listings are asked for in scan order, a few ahead of the one scanned;
    // each is taken (or dropped) when the scan reaches its folder.
    const bool listAhead = subfolders.size() >= kSubfoldersToListAhead;
    std::vector<std::shared_ptr<PendingListing>> listings(listAhead ? subfolders.size() : 0);
    size_t asked = 0;
    for (size_t i = 0; i < subfolders.size(); ++i) {
        yieldToHost(yield_);
        for (; listAhead && asked < subfolders.size() && asked <= i + kListingsAhead; ++asked)
            listings[asked] = ahead.ask(folder + subfolders[asked]->name + localSeparator());
        const FolderEntry& sub = *subfolders[i];
        const std::string local = folder + sub.name;
        newDir(isoDir, sub.name, local);
        std::string child = normaliseDirPath(sub.name);
        child.pop_back();
        const std::shared_ptr<PendingListing> listed = listAhead ? std::move(listings[i]) : nullptr;
        scanFolder(local + localSeparator(), isoDir + child + kIsoSeparator, trail, ahead, listed);
    }
    trail.pop_back();
}

}  // namespace velmora::iso
