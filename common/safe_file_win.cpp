// Windows side of SafeFile: GetFileAttributesW, an exclusively created file
// under a unique temporary name, _commit, MoveFileExW (UTF-8 paths, wide calls). Windows has no unnamed
// files, so the new file always has its temporary name until it is complete.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/failure.h"
#include "common/local_path.h"
#include "common/safe_file.h"
#include "common/utf16_win.h"
#include "common/windows_error.h"

namespace velmora {

// The counter separates calls within a process, the process id separates processes, and the ticks
// help when an id is used again. The third call in process 4242 gives ".4242.2." and the low 24
// bits of the tick count in hex.
std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    char text[48];
    std::snprintf(text, sizeof text, ".%lu.%u.%llx", ::GetCurrentProcessId(), counter++,
                  (unsigned long long)(::GetTickCount64() & 0xffffff));
    return text;
}

std::string whyNotReplaceable(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0) return path + " is a device, not a file";
    const DWORD attributes = ::GetFileAttributesW(toUtf16(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // A missing folder counts as nothing there too, so it shows only when a file is created in
        // it.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return path + ": " + windowsErrorText(error);
    }
    // Tested before the folder attribute, because a link to a folder carries both and would be
    // reported as a plain folder.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return path + " is a symbolic link; links are never followed or replaced";
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return path + " is a folder, not a file";
    if (attributes & FILE_ATTRIBUTE_DEVICE) return path + " is a device, not a file";
    return {};
}

SafeFile::SafeFile(std::string target, std::string source, bool)
    : target_(std::move(target)), source_(std::move(source)) {
    if (target_.empty() || isLocalSeparator(target_.back()))
        raise(kPathFileAccess, source_, "no file name in \"" + target_ + "\"");
    if (std::string why = whyNotReplaceable(target_); !why.empty()) raise(kPathFileAccess, source_, why);
    giveTemporaryName();
}

SafeFile::~SafeFile() { discard(); }

bool SafeFile::claimTemporaryName(const std::string& name) {
    // _O_EXCL makes a taken name fail instead of opening someone's file; _O_BINARY keeps newline
    // bytes from being expanded.
    fd_ = ::_wopen(toUtf16(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    return fd_ >= 0;
}

long SafeFile::writeSome(const uint8_t* data, size_t length) {
    // _write takes a 32-bit count and returns an int, so a call is capped at 1 GiB; a 3 GiB buffer
    // needs at least three calls.
    return ::_write(fd_, data, unsigned(std::min<size_t>(length, 1u << 30)));
}

void SafeFile::startWriteback() noexcept {}

// Windows renames only a closed file: the new file is closed first, then moved over the target.
void SafeFile::commit() {
    if (::_commit(fd_) != 0) fail("cannot write", errno);
    // The target may have changed since the constructor looked at it.
    if (std::string why = whyNotReplaceable(target_); !why.empty()) {
        discard();
        raise(kPathFileAccess, source_, why);
    }
    // fd_ is given up before the close, so that a later discard cannot close the same descriptor
    // number twice.
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) fail("cannot close", errno);
    if (!::MoveFileExW(toUtf16(tempName_).c_str(), toUtf16(target_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The error is read before discard, whose own system calls may overwrite it.
        const std::string why = windowsErrorText(::GetLastError());
        discard();
        raise(kPathFileAccess, source_, "cannot rename the new file to " + target_ + ": " + why);
    }
    // With the name forgotten, the destructor's discard has nothing left to delete.
    tempName_.clear();
}

// Closes before deleting, since Windows refuses to delete a file held open this way. Both members
// are reset, so a second call does nothing, and errno survives for a caller that reports it
// afterwards.
void SafeFile::discard() noexcept {
    const int saved = errno;
    if (fd_ >= 0) ::_close(fd_);
    fd_ = -1;
    if (!tempName_.empty()) ::DeleteFileW(toUtf16(tempName_).c_str());
    tempName_.clear();
    errno = saved;
}

}  // namespace velmora
