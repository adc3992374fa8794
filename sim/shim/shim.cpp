// The SG_IO shim: an LD_PRELOAD library that makes device paths (VELMORA_SIM_DEVICE,
// default /dev/sr0, and those numbered after it) open, stat as CD block devices, answer
// ioctl(SG_IO) and the sr identification ioctls, and read like the block device, each from a
// simulated recorder holding one disc of VELMORA_SIM_DISC; /dev/sgN beside each answers as its
// generic device. /proc/sys/dev/cdrom/info and /sys (sim/shim/sysfs_view.h) show the devices as
// SCSI CD drives (type 5). Environment: sim/shim/shim_device.h.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "sim/drive.h"
#include "sim/shim/shim_device.h"
#include "sim/shim/shim_entries.h"

using velmora::sim::ShimDevice;
using velmora::sim::ShimDevices;

namespace {

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
#define REAL(name) static auto real_##name = real<decltype(&::name)>(#name)

constexpr int kMaxFd = 65536;
// The recorder each descriptor of a device stands for, as its index + 1; 0 for other descriptors.
std::atomic<uint8_t> gDevice[kMaxFd];
std::atomic<bool> gGeneric[kMaxFd];   // opened as the sg device
// Read position of each open descriptor of a device; duplicated descriptors share theirs.
// This table and gListings are guarded by ShimDevices::mutex, taken after a device's own.
std::map<int, std::shared_ptr<int64_t>> gOffset;

bool isFake(int fd) { return fd >= 0 && fd < kMaxFd && gDevice[fd].load(std::memory_order_relaxed) != 0; }

ShimDevice& deviceOf(int fd) { return *ShimDevices::instance()->devices().at(gDevice[fd] - 1u); }

// Marks `fd` as a descriptor of `d`, at offset 0.
void track(int fd, const ShimDevice& d, bool generic) {
    std::lock_guard<std::recursive_timed_mutex> lock(ShimDevices::instance()->mutex);
    gDevice[fd] = uint8_t(d.index() + 1);
    gGeneric[fd] = generic;
    gOffset[fd] = std::make_shared<int64_t>(0);
}

std::shared_ptr<int64_t> offsetOf(int fd) {
    std::lock_guard<std::recursive_timed_mutex> lock(ShimDevices::instance()->mutex);
    auto it = gOffset.find(fd);
    return it == gOffset.end() ? std::make_shared<int64_t>(0) : it->second;
}

// Every entry point answers as the call it replaces would: a failure inside the shim
// (memory, anything thrown) is `failed` with errno set, never an exception into a C
// program, where it would end the program in the middle of a burn.
template <class R, class F>
R guarded(R failed, F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    } catch (...) {
        errno = EIO;
    }
    return failed;
}

// A listing that gains entries: those not seen among the real ones come after them.
struct Listing {
    std::vector<std::pair<std::string, unsigned char>> extra;
    size_t next = 0;
    dirent64 entry{};
};
std::map<DIR*, Listing> gListings;

void atExit() {
    if (ShimDevices* m = ShimDevices::instance()) m->shutdown();
}

__attribute__((constructor)) void initShim() {
    if (ShimDevices::instance()) std::atexit(atExit);
}

int openFakeFile(const std::string& content, int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = EACCES;
        return -1;
    }
    int fd = memfd_create("velmora-sim", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (::write(fd, content.data(), content.size()) != ssize_t(content.size()) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
    return fd;
}

// Returns the descriptor, or -2 when `path` is not ours.
int openOursUnguarded(const char* path, int flags) {
    ShimDevices* m = ShimDevices::instance();
    if (!m || !path) return -2;
    if (auto content = m->fakeFile(path)) return openFakeFile(*content, flags);
    if (auto redirected = m->sysfsPath(path)) {
        if ((flags & O_ACCMODE) != O_RDONLY) return errno = EACCES, -1;
        REAL(open);
        return real_open(redirected->c_str(), flags);
    }
    ShimDevice* d = m->byPath(path);
    if (!d) return -2;
    std::lock_guard<std::recursive_timed_mutex> lock(d->mutex);
    if (!d->ensureDrive()) return -1;
    // The descriptor stands on the disc's data file, so record locks (as burning tools take on
    // a drive) keep two processes off the same disc, as they would off one drive.
    REAL(open);
    int fd = real_open(d->discPath().c_str(), O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) fd = real_open(d->discPath().c_str(), O_RDONLY | (flags & O_CLOEXEC));   // a read-only disc
    if (fd < 0) fd = real_open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return -1;
    if (fd >= kMaxFd) {
        ::close(fd);
        errno = EMFILE;
        return -1;
    }
    track(fd, *d, d->isGenericPath(path));
    return fd;
}

int openOurs(const char* path, int flags) {
    return guarded(-1, [&] { return openOursUnguarded(path, flags); });
}

// After dup/dup2/dup3/F_DUPFD: `copy` refers to what `original` refers to.
int trackCopyUnguarded(int original, int copy) {
    if (copy < 0 || copy == original) return copy;
    ShimDevices* m = ShimDevices::instance();
    if (!m) return copy;
    std::lock_guard<std::recursive_timed_mutex> lock(m->mutex);
    if (copy >= kMaxFd) return copy;
    if (isFake(original)) {
        gDevice[copy] = gDevice[original].load();
        gGeneric[copy] = gGeneric[original].load();
        gOffset[copy] = gOffset[original];
    } else if (isFake(copy)) {
        gDevice[copy] = 0;
        gOffset.erase(copy);
    }
    return copy;
}

int trackCopy(int original, int copy) {
    return guarded(copy, [&] { return trackCopyUnguarded(original, copy); });
}

// Descriptors that arrive over a socket: one that stands on the disc's data file is a descriptor
// of the device that another process opened (Wine's server opens the drive, its programs send
// the commands).
void trackReceivedUnguarded(const msghdr* message) {
    ShimDevices* m = ShimDevices::instance();
    if (!m || !message) return;
    for (const cmsghdr* c = CMSG_FIRSTHDR(message); c; c = CMSG_NXTHDR(const_cast<msghdr*>(message), const_cast<cmsghdr*>(c))) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (fd < 0 || fd >= kMaxFd) continue;
            // The drive as its sr device, the one a Wine prefix names.
            if (ShimDevice* d = m->byDiscFile(fd)) track(fd, *d, false);
        }
    }
}

void trackReceived(const msghdr* message) {
    guarded(0, [&] {
        trackReceivedUnguarded(message);
        return 0;
    });
}

int modeArg(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0; }

// stat (`follow`) or lstat of a device path, a fake file or a path of the sysfs view.
bool statOurs(const char* path, struct stat* st, bool follow = true) {
    ShimDevices* d = ShimDevices::instance();
    return d && st && guarded(false, [&] {
        if (auto redirected = d->sysfsPath(path)) {
            REAL(stat);
            REAL(lstat);
            int r = follow ? real_stat(redirected->c_str(), st) : real_lstat(redirected->c_str(), st);
            if (r != 0) std::memset(st, 0, sizeof *st), st->st_mode = 0;
            return r == 0 || (errno = ENOENT, false);
        }
        return d->fakeStat(path, st);
    });
}

// The stat of a descriptor of the device; false when `fd` is none (or `st` is missing).
bool deviceStatOf(int fd, struct stat* st) {
    if (!st || !isFake(fd)) return false;
    deviceOf(fd).deviceStat(st, gGeneric[fd]);
    return true;
}

// fstatat of an absolute path of ours, or (AT_EMPTY_PATH) of a descriptor of the device.
bool statAtOurs(int dirfd, const char* path, struct stat* st, int flags) {
    return (path && path[0] == '/' && statOurs(path, st, !(flags & AT_SYMLINK_NOFOLLOW))) ||
           (path && !*path && (flags & AT_EMPTY_PATH) && deviceStatOf(dirfd, st));
}

// The entry points with 64-bit sizes answer in struct stat64, which is struct stat on 64-bit
// systems but laid out apart on 32-bit ones: an answer of ours (`ours` fills a struct stat) is
// copied into it field by field, anything else goes to the system's own entry point.
template <class Ours, class System>
int stat64Of(struct stat64* to, Ours&& ours, System&& system) noexcept {
    struct stat from;
    if (!to || !ours(&from)) return system();
    std::memset(to, 0, sizeof *to);
    to->st_dev = from.st_dev;
    to->st_ino = from.st_ino;
    to->st_mode = from.st_mode;
    to->st_nlink = from.st_nlink;
    to->st_uid = from.st_uid;
    to->st_gid = from.st_gid;
    to->st_rdev = from.st_rdev;
    to->st_size = from.st_size;
    to->st_blksize = from.st_blksize;
    to->st_blocks = from.st_blocks;
    to->st_atim = from.st_atim;
    to->st_mtim = from.st_mtim;
    to->st_ctim = from.st_ctim;
    return 0;
}

// An operation on an open descriptor of a device, under that device's lock.
template <class R, class F>
R onDevice(int fd, R failed, F&& body) noexcept {
    return guarded(failed, [&]() -> R {
        ShimDevice& d = deviceOf(fd);
        std::lock_guard<std::recursive_timed_mutex> lock(d.mutex);
        if (!d.ensureDrive()) return failed;
        return body(d);
    });
}

}  // namespace

namespace velmora::sim::shim {

namespace {

StatFields fieldsOf(const struct stat& st) {
    StatFields f;
    f.mode = st.st_mode;
    f.nlink = uint32_t(st.st_nlink);
    f.gid = st.st_gid;
    f.rdevMajor = major(st.st_rdev);
    f.rdevMinor = minor(st.st_rdev);
    f.size = st.st_size;
    f.blockSize = st.st_blksize;
    return f;
}

}  // namespace

bool isDeviceDescriptor(int fd) { return isFake(fd); }

bool statPath(const char* path, bool follow, StatFields& out) {
    struct stat st;
    if (!statOurs(path, &st, follow)) return false;
    out = fieldsOf(st);
    return true;
}

bool statDescriptor(int fd, StatFields& out) {
    struct stat st;
    if (!deviceStatOf(fd, &st)) return false;
    out = fieldsOf(st);
    return true;
}

int deviceIoctl(int fd, unsigned long request, void* arg) {
    return onDevice(fd, -1, [&](ShimDevice& d) { return d.ioctl(request, arg); });
}

int trackCopy(int original, int copy) { return ::trackCopy(original, copy); }
void trackReceived(const msghdr* message) { ::trackReceived(message); }

}  // namespace velmora::sim::shim

// Everything else in the library is hidden; these are the entry points it replaces.
#pragma GCC visibility push(default)
extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    if (int fd = openOurs(path, flags); fd != -2) return fd;
    REAL(open);
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    if (int fd = openOurs(path, flags); fd != -2) return fd;
    REAL(open64);
    return real_open64(path, flags, mode);
}

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }

int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    if (path && path[0] == '/')
        if (int fd = openOurs(path, flags); fd != -2) return fd;
    REAL(openat);
    return real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    if (path && path[0] == '/')
        if (int fd = openOurs(path, flags); fd != -2) return fd;
    REAL(openat64);
    return real_openat64(dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }

FILE* fopen(const char* path, const char* mode) {
    ShimDevices* d = ShimDevices::instance();
    REAL(fopen);
    if (d && path && mode)
        if (auto redirected = guarded(std::optional<std::string>(), [&] { return d->sysfsPath(path); }))
            return real_fopen(redirected->c_str(), mode);
    if (d && path && mode && guarded(false, [&] { return d->fakeFile(path).has_value(); }))
        return guarded<FILE*>(nullptr, [&]() -> FILE* {
            int fd = openFakeFile(*d->fakeFile(path), mode[0] == 'r' && !std::strchr(mode, '+') ? O_RDONLY : O_RDWR);
            return fd < 0 ? nullptr : fdopen(fd, "r");
        });
    return real_fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    ShimDevices* d = ShimDevices::instance();
    if (d && path && guarded(false, [&] { return d->fakeFile(path) || d->sysfsPath(path); })) return fopen(path, mode);
    REAL(fopen64);
    return real_fopen64(path, mode);
}

int close(int fd) {
    if (isFake(fd))
        guarded(0, [&] {
            std::lock_guard<std::recursive_timed_mutex> lock(ShimDevices::instance()->mutex);
            gDevice[fd] = 0;
            gOffset.erase(fd);
            return 0;
        });
    REAL(close);
    return real_close(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (isFake(fd)) return onDevice(fd, -1, [&](ShimDevice& d) { return d.ioctl(request, arg); });
    REAL(ioctl);
    return real_ioctl(fd, request, arg);
}

ssize_t recvmsg(int socket, struct msghdr* message, int flags) {
    REAL(recvmsg);
    const ssize_t n = real_recvmsg(socket, message, flags);
    if (n >= 0) trackReceived(message);
    return n;
}

int dup(int fd) noexcept {
    REAL(dup);
    return trackCopy(fd, real_dup(fd));
}

int dup2(int fd, int target) noexcept {
    REAL(dup2);
    return trackCopy(fd, real_dup2(fd, target));
}

int dup3(int fd, int target, int flags) noexcept {
    REAL(dup3);
    return trackCopy(fd, real_dup3(fd, target, flags));
}

int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    static auto next = real<int (*)(int, int, ...)>("fcntl");
    int result = next(fd, cmd, arg);
    return cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC ? trackCopy(fd, result) : result;
}

int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    static auto next = real<int (*)(int, int, ...)>("fcntl64");
    int result = next(fd, cmd, arg);
    return cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC ? trackCopy(fd, result) : result;
}

ssize_t read(int fd, void* buf, size_t count) {
    if (isFake(fd))
        return onDevice(fd, ssize_t(-1), [&](ShimDevice& d) {
            const std::shared_ptr<int64_t> at = offsetOf(fd);
            long n = d.read(buf, count, *at);
            if (n > 0) *at += n;
            return ssize_t(n);
        });
    REAL(read);
    return real_read(fd, buf, count);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    if (isFake(fd)) return onDevice(fd, ssize_t(-1), [&](ShimDevice& d) { return ssize_t(d.read(buf, count, offset)); });
    REAL(pread);
    return real_pread(fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off64_t offset) { return pread(fd, buf, count, off_t(offset)); }

ssize_t write(int fd, const void* buf, size_t count) {
    if (isFake(fd)) {
        errno = EROFS;  // CD recorders are written with WRITE commands, not as a block device
        return -1;
    }
    REAL(write);
    return real_write(fd, buf, count);
}

off_t lseek(int fd, off_t offset, int whence) noexcept {
    if (isFake(fd))
        return onDevice(fd, off_t(-1), [&](ShimDevice& d) -> off_t {
            const std::shared_ptr<int64_t> at = offsetOf(fd);
            int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? *at : d.sizeBytes();
            if (base + offset < 0) {
                errno = EINVAL;
                return -1;
            }
            return *at = base + offset;
        });
    REAL(lseek);
    return real_lseek(fd, offset, whence);
}

off64_t lseek64(int fd, off64_t offset, int whence) noexcept { return lseek(fd, off_t(offset), whence); }

int stat(const char* path, struct stat* st) noexcept {
    if (statOurs(path, st)) return 0;
    REAL(stat);
    return real_stat(path, st);
}

int lstat(const char* path, struct stat* st) noexcept {
    if (statOurs(path, st, false)) return 0;
    REAL(lstat);
    return real_lstat(path, st);
}

int fstat(int fd, struct stat* st) noexcept {
    if (isFake(fd)) {
        if (!st) return errno = EFAULT, -1;
        deviceOf(fd).deviceStat(st, gGeneric[fd]);
        return 0;
    }
    REAL(fstat);
    return real_fstat(fd, st);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) noexcept {
    if (path && !*path && (flags & AT_EMPTY_PATH) && isFake(dirfd)) return fstat(dirfd, st);
    if (statAtOurs(dirfd, path, st, flags)) return 0;
    REAL(fstatat);
    return real_fstatat(dirfd, path, st, flags);
}

int stat64(const char* path, struct stat64* st) noexcept {
    REAL(stat64);
    return stat64Of(st, [&](struct stat* s) { return statOurs(path, s); }, [&] { return real_stat64(path, st); });
}
int lstat64(const char* path, struct stat64* st) noexcept {
    REAL(lstat64);
    return stat64Of(st, [&](struct stat* s) { return statOurs(path, s, false); }, [&] { return real_lstat64(path, st); });
}
int fstat64(int fd, struct stat64* st) noexcept {
    REAL(fstat64);
    return stat64Of(st, [&](struct stat* s) { return deviceStatOf(fd, s); }, [&] { return real_fstat64(fd, st); });
}
int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) noexcept {
    REAL(fstatat64);
    return stat64Of(
        st, [&](struct stat* s) { return statAtOurs(dirfd, path, s, flags); },
        [&] { return real_fstatat64(dirfd, path, st, flags); });
}

// The stat entry points of programs built against glibc before 2.33.
int __xstat(int ver, const char* path, struct stat* st) noexcept {
    if (statOurs(path, st)) return 0;
    static auto next = real<int (*)(int, const char*, struct stat*)>("__xstat");
    return next(ver, path, st);
}
int __lxstat(int ver, const char* path, struct stat* st) noexcept {
    if (statOurs(path, st, false)) return 0;
    static auto next = real<int (*)(int, const char*, struct stat*)>("__lxstat");
    return next(ver, path, st);
}
int __fxstat(int ver, int fd, struct stat* st) noexcept {
    if (isFake(fd)) return fstat(fd, st);
    static auto next = real<int (*)(int, int, struct stat*)>("__fxstat");
    return next(ver, fd, st);
}
int __xstat64(int ver, const char* path, struct stat64* st) noexcept {
    static auto next = real<int (*)(int, const char*, struct stat64*)>("__xstat64");
    return stat64Of(st, [&](struct stat* s) { return statOurs(path, s); }, [&] { return next(ver, path, st); });
}
int __lxstat64(int ver, const char* path, struct stat64* st) noexcept {
    static auto next = real<int (*)(int, const char*, struct stat64*)>("__lxstat64");
    return stat64Of(st, [&](struct stat* s) { return statOurs(path, s, false); }, [&] { return next(ver, path, st); });
}
int __fxstat64(int ver, int fd, struct stat64* st) noexcept {
    static auto next = real<int (*)(int, int, struct stat64*)>("__fxstat64");
    return stat64Of(st, [&](struct stat* s) { return deviceStatOf(fd, s); }, [&] { return next(ver, fd, st); });
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* out) noexcept {
    struct stat st;
    if (statAtOurs(dirfd, path, &st, flags)) {
        std::memset(out, 0, sizeof *out);
        out->stx_mask = STATX_BASIC_STATS;
        out->stx_mode = uint16_t(st.st_mode);
        out->stx_nlink = uint32_t(st.st_nlink);
        out->stx_gid = st.st_gid;
        out->stx_size = uint64_t(st.st_size);
        out->stx_blksize = uint32_t(st.st_blksize);
        out->stx_rdev_major = major(st.st_rdev);
        out->stx_rdev_minor = minor(st.st_rdev);
        return 0;
    }
    REAL(statx);
    return real_statx(dirfd, path, flags, mask, out);
}

int access(const char* path, int mode) noexcept {
    struct stat st;
    if (statOurs(path, &st)) return 0;
    REAL(access);
    return real_access(path, mode);
}

int faccessat(int dirfd, const char* path, int mode, int flags) noexcept {
    struct stat st;
    if (path && path[0] == '/' && statOurs(path, &st)) return 0;
    REAL(faccessat);
    return real_faccessat(dirfd, path, mode, flags);
}

DIR* opendir(const char* path) {
    REAL(opendir);
    ShimDevices* d = ShimDevices::instance();
    if (d && path)
        if (auto redirected = guarded(std::optional<std::string>(), [&] { return d->sysfsPath(path); }))
            return real_opendir(redirected->c_str());
    DIR* dir = real_opendir(path);
    if (dir && d)
        guarded(0, [&] {
            auto extra = d->listedIn(path);
            if (extra.empty()) return 0;
            std::lock_guard<std::recursive_timed_mutex> lock(d->mutex);
            gListings[dir] = Listing{std::move(extra), 0, {}};
            return 0;
        });
    return dir;
}

// Passes the real entries on, then the added ones that were not among them.
static dirent64* nextInjectedUnguarded(DIR* dir, dirent64* realEntry) {
    ShimDevices* d = ShimDevices::instance();
    if (!d) return realEntry;
    std::lock_guard<std::recursive_timed_mutex> lock(d->mutex);
    auto it = gListings.find(dir);
    if (it == gListings.end()) return realEntry;
    Listing& l = it->second;
    if (realEntry) {
        std::erase_if(l.extra, [&](const auto& e) { return e.first == realEntry->d_name; });
        return realEntry;
    }
    if (l.next >= l.extra.size()) return nullptr;
    const auto& [name, type] = l.extra[l.next++];
    std::memset(&l.entry, 0, sizeof l.entry);
    l.entry.d_ino = 1;
    l.entry.d_reclen = sizeof l.entry;
    l.entry.d_type = type;
    std::snprintf(l.entry.d_name, sizeof l.entry.d_name, "%s", name.c_str());
    return &l.entry;
}

static dirent64* nextInjected(DIR* dir, dirent64* realEntry) {
    return guarded(realEntry, [&] { return nextInjectedUnguarded(dir, realEntry); });
}

struct dirent* readdir(DIR* dir) {
    REAL(readdir);
    return reinterpret_cast<struct dirent*>(nextInjected(dir, reinterpret_cast<dirent64*>(real_readdir(dir))));
}

struct dirent64* readdir64(DIR* dir) {
    REAL(readdir64);
    return nextInjected(dir, real_readdir64(dir));
}

int closedir(DIR* dir) {
    if (ShimDevices* d = ShimDevices::instance()) {
        std::lock_guard<std::recursive_timed_mutex> lock(d->mutex);
        gListings.erase(dir);
    }
    REAL(closedir);
    return real_closedir(dir);
}

}  // extern "C"
#pragma GCC visibility pop
