// POSIX side of SafeFile: lstat, O_TMPFILE or O_EXCL, fsync, rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/failure.h"
#include "common/safe_file.h"

namespace velmora {

namespace {

constexpr unsigned kScsiCdMajor = 11;  // /dev/sr*

// "/a.iso" gives "/" and "a.iso" gives ".", so the result can be opened as a folder in both cases.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isCdDrive(const struct stat& st) {
    if (!S_ISBLK(st.st_mode)) return false;
    if (::major(st.st_rdev) == kScsiCdMajor) return true;
    // Drives under another major number are recognised by the SCSI device type in sysfs, where 5
    // is CD/DVD. If the file is missing or unreadable, the answer is false.
    std::ifstream type("/sys/dev/block/" + std::to_string(::major(st.st_rdev)) + ":" +
                       std::to_string(::minor(st.st_rdev)) + "/device/type");
    int scsiType = -1;
    return type >> scsiType && scsiType == 5;
}

// The permission bits a new file gets from the process's umask, read without
// changing it (other threads may be creating files).
mode_t usualMode() {
    // The Umask line is octal: "0022" gives 0666 & ~022 = 0644.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return mode_t(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    return 0600;  // unknown umask: the safe choice
}


// Puts the renamed folder entry on disk. Errors are ignored, because by then the target already
// has its new contents.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string uniqueSuffix() {
    // The process number separates processes, the counter separates calls within one, and the low
    // 24 bits of the clock help when a process number is used again.
    static std::atomic<unsigned> counter{0};
    const auto ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    char text[48];
    std::snprintf(text, sizeof text, ".%d.%u.%llx", int(::getpid()), counter++, (unsigned long long)(ticks & 0xffffff));
    return text;
}

std::string whyNotReplaceable(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself, where stat would report the file behind it. Only ENOENT counts
    // as a free place; any other error becomes the reason for refusal.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::string() : path + ": " + std::strerror(errno);
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISLNK(st.st_mode)) return path + " is a symbolic link; links are never followed or replaced";
    if (S_ISDIR(st.st_mode)) return path + " is a folder, not a file";
    // Must come before the general device test, which would also match a CD drive and give the
    // less helpful message.
    if (isCdDrive(st)) return path + " is a CD drive, not a file: use velmora burn to write to a drive";
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) return path + " is a device, not a file";
    if (S_ISFIFO(st.st_mode)) return path + " is a pipe (FIFO), not a file";
    if (S_ISSOCK(st.st_mode)) return path + " is a socket, not a file";
    return path + " is not an ordinary file";
}

SafeFile::SafeFile(std::string target, std::string source, bool anonymousAllowed)
    : target_(std::move(target)), source_(std::move(source)) {
    if (target_.empty() || target_.back() == '/') raise(kPathFileAccess, source_, "no file name in \"" + target_ + "\"");
    if (std::string why = whyNotReplaceable(target_); !why.empty()) raise(kPathFileAccess, source_, why);
    const std::string folder = folderOf(target_);
    // Unnamed until complete; linking it in later needs /proc to name the descriptor.
    if (anonymousAllowed && ::access("/proc/self/fd", X_OK) == 0) {
        // O_TMPFILE takes the folder, not a file name, so the new file is on the file system where
        // it will later be linked and renamed.
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        anonymous_ = fd_ >= 0;
        // Only a file system without unnamed files falls back to a temporary name.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail("cannot create", errno);
    }
    // Reached with fd_ still -1 when unnamed files are not allowed or not supported;
    // claimTemporaryName then creates the file and sets fd_.
    if (fd_ < 0) giveTemporaryName();
}

SafeFile::~SafeFile() { discard(); }

// An unnamed file gets its name by a link to its descriptor; any other is created under it.
bool SafeFile::claimTemporaryName(const std::string& name) {
    if (anonymous_) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // AT_SYMLINK_FOLLOW makes the link point to the open file and not to the /proc entry. Like
        // O_EXCL below, linkat fails with EEXIST when the name is taken, which giveTemporaryName
        // answers with another name.
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

long SafeFile::writeSome(const uint8_t* data, size_t length) {
    ssize_t done;
    // A signal that arrives before any byte is written is no failure, so the call is repeated.
    do done = ::write(fd_, data, length);
    while (done < 0 && errno == EINTR);
    return long(done);
}

void SafeFile::startWriteback() noexcept {
#ifdef __linux__
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void SafeFile::commit() {
    // The contents must be on disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (::fsync(fd_) != 0) fail("cannot write", errno);
    // What is in the target's place now may have changed since we started.
    if (std::string why = whyNotReplaceable(target_); !why.empty()) {
        discard();
        raise(kPathFileAccess, source_, why);
    }
    struct stat old {};
    // A replaced file with mode 0640 hands on 0640; the mask 0777 drops set-user-ID, set-group-ID
    // and sticky bits.
    const mode_t mode = ::lstat(target_.c_str(), &old) == 0 ? (old.st_mode & 0777) : usualMode();
    if (::fchmod(fd_, mode) != 0) fail("cannot set the permissions of", errno);
    // An unnamed file gets its name only now, as late as possible, because rename needs one. A
    // file created under a temporary name skips this.
    if (tempName_.empty()) giveTemporaryName();
    if (::rename(tempName_.c_str(), target_.c_str()) != 0) fail("cannot rename the new file to", errno);
    // The temporary name no longer exists after the rename; clearing it leaves discard nothing to
    // unlink.
    tempName_.clear();
    const int fd = fd_;
    // Cleared before the close, so the destructor cannot close the same descriptor number again
    // after another thread has reused it.
    fd_ = -1;
    const bool closed = ::close(fd) == 0;
    syncFolder(folderOf(target_));
    if (!closed) raise(kPathFileAccess, source_, "cannot close " + target_ + ": " + std::strerror(errno));
}

void SafeFile::discard() noexcept {
    // unlink and close may change errno, so the caller's value is put back at the end.
    const int saved = errno;
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
    tempName_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    errno = saved;
}

}  // namespace velmora
