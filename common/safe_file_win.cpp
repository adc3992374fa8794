// Windows side of SafeFile: GetFileAttributesA, an exclusively created file
// under a unique temporary name, _commit, MoveFileExA. Windows has no unnamed
// files, so the new file always has its temporary name until it is complete.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/failure.h"
#include "common/local_path.h"
#include "common/safe_file.h"
#include "common/windows_error.h"

namespace velmora {

namespace {

constexpr int kTries = 100;

std::string folderOf(const std::string& path) {
    const size_t cut = lastLocalSeparator(path);
    if (cut == std::string::npos) return ".";
    return path.substr(0, cut + 1);
}

std::string nameOf(const std::string& path) {
    const size_t cut = lastLocalSeparator(path);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}


}  // namespace

std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    char text[48];
    std::snprintf(text, sizeof text, ".%lu.%u.%llx", ::GetCurrentProcessId(), counter++,
                  (unsigned long long)(::GetTickCount64() & 0xffffff));
    return text;
}

std::string whyNotReplaceable(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0) return path + " is a device, not a file";
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return path + ": " + windowsErrorText(error);
    }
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

void SafeFile::fail(const std::string& what, int error) {
    discard();
    raise(kPathFileAccess, source_, what + " " + target_ + ": " + std::strerror(error));
}

// A name beside the target that nobody else has: hidden by its dot, and showing whose it is.
void SafeFile::giveTemporaryName() {
    const std::string stem = folderOf(target_) + "." + nameOf(target_);
    for (int i = 0; i < kTries; ++i) {
        std::string name = stem + uniqueSuffix() + ".part";
        fd_ = ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (fd_ >= 0) {
            tempName_ = std::move(name);
            return;
        }
        if (errno != EEXIST) fail("cannot create", errno);
    }
    fail("cannot find a free temporary name for", EEXIST);
}

void SafeFile::write(const void* data, size_t length) {
    auto p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const unsigned piece = unsigned(std::min<size_t>(length, 1u << 30));
        const int done = ::_write(fd_, p, piece);
        if (done <= 0) fail("cannot write", done < 0 ? errno : ENOSPC);
        p += done;
        length -= size_t(done);
    }
}

void SafeFile::startWriteback() noexcept {}

// Windows renames only a closed file: the new file is closed first, then moved over the target.
void SafeFile::commit() {
    if (::_commit(fd_) != 0) fail("cannot write", errno);
    if (std::string why = whyNotReplaceable(target_); !why.empty()) {
        discard();
        raise(kPathFileAccess, source_, why);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::_close(fd) != 0) fail("cannot close", errno);
    if (!::MoveFileExA(tempName_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string why = windowsErrorText(::GetLastError());
        discard();
        raise(kPathFileAccess, source_, "cannot rename the new file to " + target_ + ": " + why);
    }
    tempName_.clear();
}

void SafeFile::discard() noexcept {
    const int saved = errno;
    if (fd_ >= 0) ::_close(fd_);
    fd_ = -1;
    if (!tempName_.empty()) ::DeleteFileA(tempName_.c_str());
    tempName_.clear();
    errno = saved;
}

}  // namespace velmora
