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

#include "common/failure.h"
#include "iso/local_fs.h"
#include "iso/local_time.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

bool isOrdinaryFile(const std::string& path) { return ordinaryFileLength(path).has_value(); }

bool hasWildcards(const std::string& path) { return path.find_first_of("*?[") != std::string::npos; }

}  // namespace

std::optional<int64_t> ordinaryFileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::string name = localName(path);
    if (name.empty() || isHiddenName(name)) return std::nullopt;
    return int64_t(st.st_size);
}

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    // The literal name first: "Song [Live].mp3" is a file, not a pattern.
    if (isOrdinaryFile(path)) return true;
    if (!hasWildcards(path)) return false;
    glob_t found{};
    bool any = false;
    if (::glob(path.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc && !any; ++i) any = isOrdinaryFile(found.gl_pathv[i]);
    }
    ::globfree(&found);
    return any;
}

PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PathKind::missing;
    return S_ISDIR(st.st_mode) ? PathKind::folder : PathKind::other;
}

int64_t fileLength(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        raise(kFileNotFound, "clsISO9660Writer.AddFile", "cannot read the length of " + path);
    return int64_t(st.st_size);
}

std::vector<FolderEntry> listFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        raise(kPathFileAccess, "clsISO9660Writer.AddDir",
              "cannot list folder " + folder + ": " + std::strerror(errno));
    std::vector<FolderEntry> entries;
    // Relative to the open folder: one short lookup per entry, links followed.
    const int at = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        FolderEntry entry{e->d_name};
        if (entry.name == "." || entry.name == "..") continue;
        struct stat st {};
        if (::fstatat(at, e->d_name, &st, 0) == 0) {
            if (S_ISDIR(st.st_mode)) entry.kind = FolderEntry::Kind::folder;
            if (S_ISREG(st.st_mode)) {
                entry.kind = FolderEntry::Kind::regularFile;
                entry.length = int64_t(st.st_size);
            }
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<FolderIdentity> folderIdentity(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    return FolderIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

void removeFileQuietly(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

LocalTime localNow() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

}  // namespace velmora::iso
