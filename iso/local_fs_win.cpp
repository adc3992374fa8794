// Windows side of the local file system access: file attributes, FindFirstFileW, file identities
// (UTF-8 paths and names, wide calls).
#include <windows.h>

#include <algorithm>

#include "common/failure.h"
#include "common/utf16_win.h"
#include "common/windows_error.h"
#include "iso/local_fs.h"
#include "iso/local_time.h"
#include "iso/paths.h"

namespace velmora::iso {

namespace {

// Answers questions about local paths through Windows calls, widening each UTF-8 path first.
// Questions about a single path go through followed(), which opens it without asking for read
// access and takes attributes, size and identity from the handle, so a link counts as its target.
// Whether the content can be read is a separate matter, settled by a trial open in
// whyUnreadable(). Pattern matching and folder listing run a directory search instead, and the
// listing calls followed() only for reparse points.
bool hasWildcards(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

bool isFolder(DWORD attributes) { return attributes & FILE_ATTRIBUTE_DIRECTORY; }

// What a path names with links followed: its attributes, size and identity; nothing when it cannot be opened.
std::optional<BY_HANDLE_FILE_INFORMATION> followed(const std::string& path) {
    // Access 0 asks for no read right, so a file whose content is barred to this process can still
    // be described. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; without it
    // pathKind() would report folders as missing.
    HANDLE h = ::CreateFileW(toUtf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return info;
}

// The high half is widened before the shift, since a 32-bit value cannot be shifted by 32. High 1
// and low 0 give 4294967296.
int64_t sizeOf(DWORD high, DWORD low) { return int64_t((uint64_t(high) << 32) | low); }

}  // namespace

std::optional<int64_t> ordinaryFileLength(const std::string& path) {
    const std::string name = localName(path);
    // Refused on the text alone, before a handle is opened; a pattern is left to the search in
    // fileExists().
    if (name.empty() || isHiddenName(name) || hasWildcards(path)) return std::nullopt;
    const auto info = followed(path);
    if (!info || isFolder(info->dwFileAttributes) || (info->dwFileAttributes & FILE_ATTRIBUTE_DEVICE))
        return std::nullopt;
    return sizeOf(info->nFileSizeHigh, info->nFileSizeLow);
}

std::optional<int64_t> ordinaryFileLength(const std::string& path, std::string& unreadable) {
    const std::optional<int64_t> length = ordinaryFileLength(path);
    // `unreadable` is written only when there is a length; otherwise the caller's string stays as
    // it was.
    if (length) unreadable = whyUnreadable(path);
    return length;
}

bool fileExists(const std::string& path) {
    if (path.empty()) return false;
    if (ordinaryFileLength(path)) return true;
    if (!hasWildcards(path)) return false;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(toUtf16(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool any = false;
    // FindFirstFileW has already filled `found` with the first match, so the test comes before the
    // first advance. A pattern that matches only folders or hidden names gives false.
    do {
        any = !isFolder(found.dwFileAttributes) && !isHiddenName(toUtf8(found.cFileName));
    } while (!any && ::FindNextFileW(search, &found));
    ::FindClose(search);
    return any;
}

PathKind pathKind(const std::string& path) {
    const auto info = followed(path);
    if (!info) return PathKind::missing;
    return isFolder(info->dwFileAttributes) ? PathKind::folder : PathKind::other;
}

int64_t fileLength(const std::string& path) {
    const auto info = followed(path);
    if (!info || isFolder(info->dwFileAttributes))
        raise(kFileNotFound, "clsISO9660Writer.AddFile", "cannot read the length of " + path);
    return sizeOf(info->nFileSizeHigh, info->nFileSizeLow);
}

std::string whyUnreadable(const std::string& path) {
    HANDLE h = ::CreateFileW(toUtf16(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The open itself is the test and nothing is read. Without the backup flag a folder fails here
    // too, so the answer is meaningful for files only.
    if (h == INVALID_HANDLE_VALUE) return windowsErrorText(::GetLastError());
    ::CloseHandle(h);
    return {};
}

// One thread: the search itself answers most of what each entry is.
std::vector<FolderEntry> listFolder(const std::string& folder, size_t /*entriesForOneThread*/) {
    const std::string base = withLocalSeparator(folder);
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(toUtf16(base + "*").c_str(), &found);
    // ERROR_FILE_NOT_FOUND means that nothing matched, as in an empty drive root, which has no "."
    // entry; the result is then an empty list.
    if (search == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_NOT_FOUND)
        raise(kPathFileAccess, "clsISO9660Writer.AddDir",
              "cannot list folder " + folder + ": " + windowsErrorText(::GetLastError()));
    std::vector<FolderEntry> entries;
    for (bool more = search != INVALID_HANDLE_VALUE; more; more = ::FindNextFileW(search, &found)) {
        FolderEntry entry;
        entry.name = toUtf8(found.cFileName);
        if (entry.name == "." || entry.name == "..") continue;
        DWORD attributes = found.dwFileAttributes;
        int64_t size = sizeOf(found.nFileSizeHigh, found.nFileSizeLow);
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {  // a link: what it points to counts
            // The search describes the link itself, so attributes and size are replaced by the
            // target's. A link that cannot be followed is still listed.
            const auto info = followed(base + entry.name);
            if (!info) {
                entry.kind = FolderEntry::Kind::danglingLink;
                entries.push_back(std::move(entry));
                continue;
            }
            attributes = info->dwFileAttributes;
            size = sizeOf(info->nFileSizeHigh, info->nFileSizeLow);
        }
        if (isFolder(attributes)) {
            entry.kind = FolderEntry::Kind::folder;
        } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
            entry.kind = FolderEntry::Kind::device;
        } else {
            entry.kind = FolderEntry::Kind::regularFile;
            entry.length = size;
            // Asked here, so that a file we may not read fails the scan, not a build much later.
            entry.unreadable = whyUnreadable(base + entry.name);
        }
        entries.push_back(std::move(entry));
    }
    if (search != INVALID_HANDLE_VALUE) ::FindClose(search);
    // Compares UTF-8 bytes, so the order does not depend on the file system: "B" comes before "a".
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    const auto info = followed(path);
    if (!info) return std::nullopt;
    // Two paths to one file, such as hard links, give the same serial number and index.
    return FileIdentity{info->dwVolumeSerialNumber, (uint64_t(info->nFileIndexHigh) << 32) | info->nFileIndexLow,
                        sizeOf(info->nFileSizeHigh, info->nFileSizeLow)};
}

LocalTime localNow() {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    TIME_ZONE_INFORMATION zone{};
    const DWORD which = ::GetTimeZoneInformation(&zone);
    // Bias: minutes to add to local time for Greenwich time.
    long bias = zone.Bias + (which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0);
    // With no zone known, the offset falls back to zero.
    if (which == TIME_ZONE_ID_INVALID) bias = 0;
    // The sign turns because Bias counts west as positive: a bias of -60 minutes gives 3600 / 900
    // = 4 units, and 300 with a daylight part of -60 gives -16.
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, int(-bias * 60 / kSecondsPerOffsetUnit)};
}

}  // namespace velmora::iso
