// POSIX side of the local file system access: stat, glob, opendir.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/failure.h"
#include "common/slices.h"
#include "iso/local_fs.h"
#include "iso/local_time.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

bool isOrdinaryFile(const std::string& path) { return ordinaryFileLength(path).has_value(); }

bool hasWildcards(const std::string& path) { return path.find_first_of("*?[") != std::string::npos; }

// Why this process cannot read the regular file `name` in the folder `at`, given what
// stat said of it; empty when it can. The owner's read bit answers for the owner
// without a further call; anyone else asks the kernel.
std::string whyUnreadableAt(int at, const char* name, const struct stat& st, uid_t self) {
    const bool ownReadable = st.st_uid == self && (st.st_mode & S_IRUSR);
    if (ownReadable || ::faccessat(at, name, R_OK, AT_EACCESS) == 0) return {};
    return std::strerror(errno);
}

std::optional<int64_t> ordinaryFileLength(const std::string& path, struct stat& st) {
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::string name = localName(path);
    if (name.empty() || isHiddenName(name)) return std::nullopt;
    return int64_t(st.st_size);
}

// What the entry of the open folder `at` named entry.name is, links followed.
void lookAt(int at, FolderEntry& entry, uid_t self) {
    const char* name = entry.name.c_str();
    struct stat st {};
    if (::fstatat(at, name, &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) entry.kind = FolderEntry::Kind::folder;
        if (S_ISFIFO(st.st_mode)) entry.kind = FolderEntry::Kind::pipe;
        if (S_ISSOCK(st.st_mode)) entry.kind = FolderEntry::Kind::socket;
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) entry.kind = FolderEntry::Kind::device;
        if (S_ISREG(st.st_mode)) {
            entry.kind = FolderEntry::Kind::regularFile;
            entry.length = int64_t(st.st_size);
            // Asked here, so that a file we may not read fails the scan, not a build much later.
            entry.unreadable = whyUnreadableAt(at, name, st, self);
        }
    } else if (errno == ENOENT && ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        entry.kind = FolderEntry::Kind::danglingLink;
    }
}

// Looks at every entry of the open folder `at`; a long list is shared out among a few
// threads (common/slices.h). Only memory can run out here.
void lookAtEntries(int at, std::vector<FolderEntry>& entries, size_t entriesForOneThread) {
    const uid_t self = ::geteuid();
    inSlices(entries.size(), entriesForOneThread, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) lookAt(at, entries[i], self);
    });
}

}  // namespace

std::optional<int64_t> ordinaryFileLength(const std::string& path) {
    struct stat st {};
    return ordinaryFileLength(path, st);
}

std::optional<int64_t> ordinaryFileLength(const std::string& path, std::string& unreadable) {
    struct stat st {};
    const std::optional<int64_t> length = ordinaryFileLength(path, st);
    if (length) unreadable = whyUnreadableAt(AT_FDCWD, path.c_str(), st, ::geteuid());
    return length;
}

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    // The literal name first: "Song [Live].mp3" is a file, not a pattern.
    if (isOrdinaryFile(path)) return true;
    if (!hasWildcards(path)) return false;
    glob_t found{};
    bool any = false;
    if (::glob(path.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
        // glob also matches folders, so each match goes through the same test as a literal path,
        // and the first ordinary file ends the loop.
        for (size_t i = 0; i < found.gl_pathc && !any; ++i) any = isOrdinaryFile(found.gl_pathv[i]);
    }
    ::globfree(&found);
    return any;
}

PathKind pathKind(const std::string& path) {
    struct stat st {};
    // A failed stat of whatever cause counts as missing, so a dangling link or a path behind a
    // folder that may not be searched does too.
    if (::stat(path.c_str(), &st) != 0) return PathKind::missing;
    return S_ISDIR(st.st_mode) ? PathKind::folder : PathKind::other;
}

int64_t fileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        raise(kFileNotFound, "clsISO9660Writer.AddFile", "cannot read the length of " + path);
    return int64_t(st.st_size);
}

std::string whyUnreadable(const std::string& path) {
    // AT_EACCESS asks for the effective user and group, which decide a later open; plain access
    // would judge by the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0) return {};
    return std::strerror(errno);
}

std::vector<FolderEntry> listFolder(const std::string& folder, size_t entriesForOneThread) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        raise(kPathFileAccess, "clsISO9660Writer.AddDir",
              "cannot list folder " + folder + ": " + std::strerror(errno));
    // The names first, then what each is: the lookups, one system call or two per entry,
    // are what takes the time, and they can run side by side on the one open folder.
    std::vector<FolderEntry> entries;
    while (const dirent* e = ::readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        entries.emplace_back().name = e->d_name;
    }
    lookAtEntries(::dirfd(dir.get()), entries, entriesForOneThread);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size)};
}

LocalTime localNow() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    // tm counts years from 1900 and months from 0. tm_gmtoff is in seconds east of Greenwich: 5 h
    // 30 min is 19800, and 19800 / 900 gives 22 units.
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                     int(t.tm_gmtoff / kSecondsPerOffsetUnit)};
}

}  // namespace velmora::iso
