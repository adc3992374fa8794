/*
 * Puts both locks and the revision counter behind one descriptor, which the constructor opens and
 * the destructor closes. Each lock covers a single byte, so the two are taken and released
 * independently, and the counter lies beyond them. Without a descriptor, locking does nothing, the
 * write lock is granted at once and the revision reads 0, so callers need no special case.
 */
#include "sim/disc_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/failure.h"
#include "common/safe_file.h"

namespace velmora::sim {

namespace {

// Byte offsets of the two locks in the lock file, and of the revision (8 bytes).
constexpr off_t kCommandByte = 0, kWriteByte = 1, kRevisionAt = 8;

struct flock range(short type, off_t at) {
    // Zeroed because open file description locks require l_pid to be 0.
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    return l;
}

// Only read-write access creates the file, so discBeingWritten leaves no lock file behind.
// O_NONBLOCK keeps the open from hanging on a FIFO.
int openLockFile(const std::string& path, int access) {
    return ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (access == O_RDWR ? O_CREAT : 0), 0600);
}

}  // namespace

std::string lockFilePath(const std::string& discPath) { return discPath + ".lock"; }

DiscLock::DiscLock(const std::string& discPath) {
    const std::string path = lockFilePath(discPath);
    if (std::string why = whyNotReplaceable(path); !why.empty()) raise(kPathFileAccess, "sim disc", why);
    fd_ = openLockFile(path, O_RDWR);
    if (fd_ < 0) {
        if (errno != EROFS && errno != EACCES && errno != EPERM)
            raise(kPathFileAccess, "sim disc", "cannot open disc lock file " + path + ": " + std::strerror(errno));
        return;   // a disc nobody can change needs no lock
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        fd_ = -1;
        raise(kPathFileAccess, "sim disc", "disc lock file " + path + " is not an ordinary file");
    }
}

DiscLock::~DiscLock() {
    if (fd_ >= 0) ::close(fd_);   // closing releases both locks
}

void DiscLock::lockCommand() {
    if (fd_ < 0) return;
    struct flock l = range(F_WRLCK, kCommandByte);
    while (::fcntl(fd_, F_OFD_SETLKW, &l) != 0 && errno == EINTR) {
    }
}

void DiscLock::unlockCommand() {
    if (fd_ < 0) return;
    struct flock l = range(F_UNLCK, kCommandByte);
    ::fcntl(fd_, F_OFD_SETLK, &l);
}

bool DiscLock::takeWrite() {
    // Asking again while holding the lock succeeds without a system call.
    if (fd_ < 0 || holdsWrite_) return holdsWrite_ = true;
    struct flock l = range(F_WRLCK, kWriteByte);
    holdsWrite_ = ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
    return holdsWrite_;
}

void DiscLock::releaseWrite() {
    if (!holdsWrite_) return;
    // Cleared before the descriptor is looked at, since takeWrite sets it on a disc without a lock
    // file too.
    holdsWrite_ = false;
    if (fd_ < 0) return;
    struct flock l = range(F_UNLCK, kWriteByte);
    ::fcntl(fd_, F_OFD_SETLK, &l);
}

bool DiscLock::writeHeldElsewhere() const {
    if (fd_ < 0) return false;
    struct flock l = range(F_WRLCK, kWriteByte);
    // F_OFD_GETLK ignores locks of this same descriptor, so the drive's own write lock is not
    // reported.
    return ::fcntl(fd_, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

uint64_t DiscLock::revision() const {
    uint64_t value = 0;
    // A new lock file is empty, so the short read gives 0 and the first raise stores 1.
    if (fd_ < 0 || ::pread(fd_, &value, sizeof value, kRevisionAt) != ssize_t(sizeof value)) return 0;
    return value;
}

void DiscLock::raiseRevision() {
    if (fd_ < 0) return;
    // Reading and writing are two steps: without the command lock, two recorders could store the
    // same number.
    uint64_t value = revision() + 1;
    (void)!::pwrite(fd_, &value, sizeof value, kRevisionAt);
}

bool discBeingWritten(const std::string& discPath) {
    int fd = openLockFile(lockFilePath(discPath), O_RDONLY);
    if (fd < 0) return false;
    struct flock l = range(F_WRLCK, kWriteByte);
    bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace velmora::sim
