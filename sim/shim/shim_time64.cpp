// Entry points of the SG_IO shim for 32-bit programs built with 64-bit time and file offsets
// (Wine's 32-bit half is one): their C library calls are __ioctl_time64, __fstat64_time64 and
// the like, not ioctl and fstat. Built into the 32-bit shim only, with the same layouts as
// those programs (_TIME_BITS=64, _FILE_OFFSET_BITS=64); each answers as its plain
// counterpart in shim.cpp does.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include "sim/shim/shim_entries.h"

namespace shim = velmora::sim::shim;

namespace {

// Looks the name up in the libraries loaded after this one, so a wrapper reaches the C library's
// function and not itself. Callers keep the result in a static, so the lookup runs once, on the
// first call that needs it.
template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Zeroing first makes whatever StatFields does not carry, such as inode and times, read as 0.
void fill(struct stat* st, const shim::StatFields& f) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = f.mode;
    st->st_nlink = f.nlink;
    st->st_gid = f.gid;
    st->st_rdev = makedev(f.rdevMajor, f.rdevMinor);
    st->st_size = f.size;
    st->st_blksize = blksize_t(f.blockSize);
}

// On false `st` is untouched and the caller falls through to the real call, which also gets a null
// `st`.
bool statPathInto(const char* path, struct stat* st, bool follow) {
    shim::StatFields f;
    if (!st || !shim::statPath(path, follow, f)) return false;
    fill(st, f);
    return true;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

int __ioctl_time64(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (shim::isDeviceDescriptor(fd)) return shim::deviceIoctl(fd, request, arg);
    static auto real = next<int (*)(int, unsigned long, ...)>("__ioctl_time64");
    return real(fd, request, arg);
}

ssize_t __recvmsg64(int socket, struct msghdr* message, int flags) {
    static auto real = next<ssize_t (*)(int, struct msghdr*, int)>("__recvmsg64");
    const ssize_t n = real(socket, message, flags);
    // Descriptors arrive in the message's control data, which is filled in only once the real call
    // has succeeded.
    if (n >= 0) shim::trackReceived(message);
    return n;
}

int __fcntl_time64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    static auto real = next<int (*)(int, int, ...)>("__fcntl_time64");
    const int result = real(fd, cmd, arg);
    // Only these two commands return a new descriptor; for others, such as F_GETFL, the result is
    // a plain value and must not be tracked.
    return cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC ? shim::trackCopy(fd, result) : result;
}

int __stat64_time64(const char* path, struct stat* st) noexcept {
    if (statPathInto(path, st, true)) return 0;
    static auto real = next<int (*)(const char*, struct stat*)>("__stat64_time64");
    return real(path, st);
}

int __lstat64_time64(const char* path, struct stat* st) noexcept {
    if (statPathInto(path, st, false)) return 0;
    static auto real = next<int (*)(const char*, struct stat*)>("__lstat64_time64");
    return real(path, st);
}

int __fstat64_time64(int fd, struct stat* st) noexcept {
    shim::StatFields f;
    if (shim::statDescriptor(fd, f)) {
        if (!st) return errno = EFAULT, -1;
        fill(st, f);
        return 0;
    }
    static auto real = next<int (*)(int, struct stat*)>("__fstat64_time64");
    return real(fd, st);
}

int __fstatat64_time64(int dirfd, const char* path, struct stat* st, int flags) noexcept {
    // A relative path depends on `dirfd`, which statPath does not receive, so only absolute ones
    // are tried here.
    if (path && path[0] == '/' && statPathInto(path, st, !(flags & AT_SYMLINK_NOFOLLOW))) return 0;
    // An empty path with this flag means `dirfd` itself, which may be a descriptor of the device.
    if (path && !*path && (flags & AT_EMPTY_PATH)) return __fstat64_time64(dirfd, st);
    static auto real = next<int (*)(int, const char*, struct stat*, int)>("__fstatat64_time64");
    return real(dirfd, path, st, flags);
}

}  // extern "C"
#pragma GCC visibility pop
