// The tree operations of clsISO9660Writer and its volume identifiers.
#include <limits>

#include "common/failure.h"
#include "iso/identifiers.h"
#include "iso/iso9660_writer.h"
#include "iso/local_fs.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

// Counts leave the class as signed 32-bit values, so one above 2147483647 raises an overflow
// instead of wrapping to a negative number.
int32_t countAsLong(size_t n) {
    if (n > size_t(std::numeric_limits<int32_t>::max())) raise(kOverflow, "clsISO9660Writer");
    return int32_t(n);
}

}  // namespace

bool clsISO9660Writer::AddFile(const std::string& strLocalFile, const std::string& strISOPath) {
    if (busy()) return false;
    const std::string isoDir = normaliseDirPath(strISOPath);
    std::string name = localName(strLocalFile);
    // One look at the file: its length, and whether this process may read it.
    std::string unreadable;
    auto length = ordinaryFileLength(strLocalFile, unreadable);
    const bool looked = length.has_value();
    if (!looked) {
        // A pattern that matches files exists, but has no length of its own: that raises.
        if (!fileExists(strLocalFile) || !tree_.findDir(isoDir) || tree_.nameTaken(isoDir, name)) return false;
        length = fileLength(strLocalFile);
    }
    if (!tree_.findDir(isoDir)) return false;
    if (const FileEntry* holder = tree_.fileNamed(isoDir, name)) {
        // The same name is simply refused; another spelling of it is a clash to explain.
        if (holder->Name == name) return false;
        std::string why = placeTakenReason(strLocalFile, isoDir, name);
        if (why.empty()) return false;
        raise(kFileAlreadyExists, "clsISO9660Writer.AddFile", why);
    }
    // Asked now, so that a file we may not read fails here, not a build much later.
    if (!looked) unreadable = whyUnreadable(strLocalFile);
    if (!unreadable.empty())
        raise(kPathFileAccess, "clsISO9660Writer.AddFile", "cannot read " + strLocalFile + ": " + unreadable);
    return addCheckedFile(std::move(name), localFolder(strLocalFile), isoDir, *length);
}

std::string clsISO9660Writer::placeTakenReason(const std::string& strLocalFile, const std::string& strISOPath) const {
    return placeTakenReason(strLocalFile, normaliseDirPath(strISOPath), localName(strLocalFile));
}

std::string clsISO9660Writer::placeTakenReason(const std::string& local, const std::string& isoDir,
                                               const std::string& name) const {
    const FileEntry* holder = tree_.fileNamed(isoDir, name);
    if (!holder) return {};
    const std::string held = holder->localPath();
    if (held == local || (identityOf(held) && identityOf(held) == identityOf(local))) return {};
    const char* why = holder->Name == name ? "" : " (readers that ignore letter case see one name)";
    return held + " and " + local + " would both be " + holder->fullPath() + " in the image" + why +
           "; rename one of them";
}

bool clsISO9660Writer::addCheckedFile(std::string name, const SharedString& localDir, const SharedString& isoDir,
                                      int64_t length) {
    if (length > kLargestFileBytes)
        raise(kOverflow, "clsISO9660Writer.AddFile",
              localDir.str() + name + " is " + std::to_string(length) + " bytes; files must be smaller than 2 GiB");
    FileEntry entry;
    entry.Name = std::move(name);
    entry.IsoDir = isoDir;
    entry.LocalDir = localDir;
    entry.Size = int32_t(length);
    // Two spellings of one directory are one directory: the name must be free in it.
    return tree_.appendFile(std::move(entry));
}

// The busy test lives only in this public entry. AddDir marks the writer busy and then calls
// newDir directly; through this method its own directories would be turned down.
bool clsISO9660Writer::NewDir(const std::string& strISOPath, const std::string& strNewDir,
                              const std::string& sFullLoacalPath) {
    return !busy() && newDir(strISOPath, strNewDir, sFullLoacalPath);
}

// False covers both a missing parent and a directory that already exists, and the tree is
// unchanged in either case. AddDir ignores the result, which is how a scan merges into a directory
// that is already there.
bool clsISO9660Writer::newDir(const std::string& strISOPath, const std::string& strNewDir,
                              const std::string& sFullLoacalPath) {
    const std::string parent = normaliseDirPath(strISOPath);
    // The name goes through the same normalising as a path, so that it matches what lookups use.
    // The final separator that this leaves is dropped for the stored name and put back for the
    // lookup below.
    std::string name = normaliseDirPath(strNewDir);
    name.pop_back();
    if (!tree_.findDir(parent)) return false;
    if (tree_.findDir(parent + name + kIsoSeparator)) return false;
    DirEntry entry;
    entry.Name = std::move(name);
    entry.ParentPath = parent;
    entry.LocalPath = sFullLoacalPath;
    tree_.appendDir(std::move(entry));
    return true;
}

bool clsISO9660Writer::NewDirs(const std::string& strISOPath) {
    if (busy()) return false;
    const std::string path = normaliseDirPath(strISOPath);
    if (path.front() != kIsoSeparator) return false;
    std::string parent(kRootPath);
    for (size_t at = 1; at < path.size();) {
        const size_t end = path.find(kIsoSeparator, at);
        const std::string name = path.substr(at, end - at);
        if (name.empty() || name == "." || name == "..") return false;
        if (!tree_.findDir(parent + name + kIsoSeparator) && !newDir(parent, name, {})) return false;
        parent += name + kIsoSeparator;
        at = end + 1;
    }
    return true;
}

bool clsISO9660Writer::RemFile(const std::string& strISOPath) { return !busy() && tree_.removeFile(strISOPath); }

// The root is refused like an unknown path, because the rest of the tree hangs from it.
bool clsISO9660Writer::RemDir(const std::string& strISOPath) {
    if (busy()) return false;
    const std::string path = normaliseDirPath(strISOPath);
    if (path == kRootPath || !tree_.findDir(path)) return false;
    tree_.removeDirsBelow(path);
    return true;
}

std::vector<std::string> clsISO9660Writer::GetFiles(const std::string& strISOPath) const {
    std::vector<std::string> names;
    for (const FileEntry* f : tree_.filesWithIsoDir(normaliseDirPath(strISOPath))) names.push_back(f->Name);
    return names;
}

int32_t clsISO9660Writer::FileCount(const std::string& strISOPath) const {
    return countAsLong(tree_.countWithIsoDir(normaliseDirPath(strISOPath)));
}

// The tree answers with positions in dirs(), which are turned into names at once, so callers hold
// copies that later changes to the tree cannot upset.
std::vector<std::string> clsISO9660Writer::GetDirs(const std::string& strISOPath) const {
    std::vector<std::string> names;
    for (size_t i : tree_.childDirs(normaliseDirPath(strISOPath))) names.push_back(tree_.dirs()[i].Name);
    return names;
}

int32_t clsISO9660Writer::DirCount(const std::string& strISOPath) const {
    return countAsLong(tree_.childDirs(normaliseDirPath(strISOPath)).size());
}

bool clsISO9660Writer::ISOFileExists(const std::string& strPathFile) const { return tree_.hasFile(strPathFile); }

// An empty path is turned down before its last character is looked at, since back() on an empty
// string is undefined.
bool clsISO9660Writer::ISODirExists(const std::string& strPath) const {
    // Compared as given: a directory path without its final "\" names nothing.
    return !strPath.empty() && strPath.back() == kIsoSeparator && tree_.findDir(strPath).has_value();
}

std::string clsISO9660Writer::GetFileDetailByPath(const std::string& ISOPath, int32_t detail) const {
    const FileEntry* f = tree_.findFileIgnoringCase(ISOPath);
    if (!f) return {};
    switch (detail) {
    case 0: return f->Name;
    case 1: return f->IsoDir.str();
    case 2: return f->fullPath();
    case 3: return f->LocalDir.str();
    case 4: return std::to_string(f->Size);
    case 5: return f->placed ? std::to_string(f->Location) : std::string();
    default: return {};
    }
}

// A path that is not found falls back to the first directory entry, so this relies on dirs()
// having at least one. The result ends in a separator, and an empty LocalPath gives the separator
// alone.
std::string clsISO9660Writer::GetLocalDir(const std::string& ISOPath) const {
    auto index = tree_.findDir(ISOPath);
    const std::string& local = tree_.dirs()[index.value_or(0)].LocalPath;
    if (!local.empty() && isLocalSeparator(local.back())) return local;
    return local + localSeparator();
}

// Element 0 is an empty string and the files start at index 1, so two files give three elements.
// Callers that loop from 0 must expect the blank one.
std::vector<std::string> clsISO9660Writer::GetLocalFiles() const {
    std::vector<std::string> paths;
    paths.reserve(tree_.fileCount() + 1);
    paths.emplace_back();
    for (const FileEntry& f : tree_.files()) paths.push_back(f.localPath());
    return paths;
}

// There is no result to carry a refusal, so a busy writer raises. Replacing the tree in the middle
// of a scan would pull it from under the loop and make the scan's roll-back mark meaningless. The
// volume identifiers are kept.
void clsISO9660Writer::ClearDirsFiles() {
    if (busy()) raiseWhileBusy("ClearDirsFiles");
    tree_ = Tree();
}

// Each identifier is filtered when it is set, and CreateISO passes the stored text on unchanged.
// The system identifier shares the width of the volume identifier, the application identifier that
// of the publisher.
void clsISO9660Writer::setVolumeID(const std::string& text) { volumeId_ = filterDCharacters(text, kVolumeIdWidth); }
void clsISO9660Writer::setSystemID(const std::string& text) { systemId_ = filterDCharacters(text, kVolumeIdWidth); }
void clsISO9660Writer::setPublisherID(const std::string& text) {
    publisherId_ = filterACharacters(text, kPublisherIdWidth);
}
void clsISO9660Writer::setAppID(const std::string& text) { appId_ = filterACharacters(text, kPublisherIdWidth); }

}  // namespace velmora::iso
