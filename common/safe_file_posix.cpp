// POSIX side of NewFile: O_EXCL | O_NOFOLLOW creation, fsync, rename, fsync of the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/failure.h"
#include "common/safe_file.h"

namespace velmora {

namespace {

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not an ordinary file";
}

// A name no other writer picks: process id, a counter and the clock.
std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(ticks % 1000000007);
}

void syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void requireReplaceable(const std::string& path, const std::string& source) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        raise(kPathFileAccess, source, "cannot examine " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode))
        raise(kPathFileAccess, source, path + " is " + kindOf(st.st_mode) + ", not an ordinary file; it is left as it is");
}

NewFile::NewFile(std::string path, std::string source) : path_(std::move(path)), source_(std::move(source)) {
    requireReplaceable(path_, source_);
    const std::string folder = folderOf(path_);
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_ = folder + "/." + baseOf(path_) + "." + uniqueSuffix() + ".tmp";
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) fail("cannot create a file beside", errno);
    }
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void NewFile::fail(const std::string& what, int error) const {
    raise(kPathFileAccess, source_, what + " " + path_ + ": " + std::strerror(error));
}

void NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write", n < 0 ? errno : ENOSPC);
        bytes.remove_prefix(size_t(n));
    }
}

void NewFile::commit() {
    if (::fsync(fd_) != 0) fail("cannot write", errno);
    requireReplaceable(path_, source_);
    if (::rename(temp_.c_str(), path_.c_str()) != 0) fail("cannot write", errno);
    committed_ = true;
    syncFolder(folderOf(path_));
}

void writeFileSafely(const std::string& path, std::string_view bytes, const std::string& source) {
    NewFile file(path, source);
    file.write(bytes);
    file.commit();
}

}  // namespace velmora
