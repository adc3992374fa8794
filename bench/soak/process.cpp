/*
 * Measures what this process holds open and what files and folders contain, and stops the process
 * when a step runs past its deadline. Counts and digests are plain values, so a caller takes one
 * before a step and one after it and compares the two with ==. The watchdog half shares one
 * mutex-guarded record between the arming code and a detached thread that sleeps until the record
 * changes or the deadline comes. startWatchdog must have run for an armed deadline to have any
 * effect.
 */
#include "bench/soak/process.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace velmora::soak {

namespace fs = std::filesystem;

namespace {

// An error while opening or advancing ends the count, so a folder that cannot be read counts as 0.
int entries(const char* folder) {
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull, kFnvPrime = 0x100000001b3ull;

// Takes the running hash, so hashing a file chunk by chunk gives the same digest as hashing its
// bytes at once.
uint64_t fnv(uint64_t hash, const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) hash = (hash ^ uint8_t(data[i])) * kFnvPrime;
    return hash;
}

}  // namespace

std::string ProcessCounts::describe() const {
    return std::to_string(descriptors) + " descriptors, " + std::to_string(threads) + " threads";
}

// The listing of /proc/self/fd holds one descriptor of its own.
ProcessCounts countProcess() { return {entries("/proc/self/fd") - 1, entries("/proc/self/task")}; }

FileDigest digestFile(const std::string& path) {
    // O_NOFOLLOW makes a symbolic link at the path fail to open, so it gives length -1 as a
    // missing file does; an empty file gives length 0.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    FileDigest d{0, kFnvOffset};
    char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        d.digest = fnv(d.digest, buffer, size_t(got));
        d.length += got;
    }
    ::close(fd);
    return d;
}

uint64_t digestBytes(const std::string& bytes) { return fnv(kFnvOffset, bytes.data(), bytes.size()); }

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(fs::relative(it->path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

int64_t freeBytes(const std::string& path) {
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0) return 0;
    // f_bavail leaves out the blocks reserved for privileged users and is counted in units of
    // f_frsize.
    return int64_t(s.f_bavail) * int64_t(s.f_frsize);
}

}  // namespace velmora::soak

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace velmora::soak {

namespace {

struct Watchdog {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    std::chrono::steady_clock::time_point deadline;
    std::string what;
};

// Never destroyed: its thread waits on it until the process ends.
Watchdog& watchdog() {
    static Watchdog* w = new Watchdog;
    return *w;
}

}  // namespace

void startWatchdog() {
    std::thread([] {
        Watchdog& w = watchdog();
        std::unique_lock lock(w.mutex);
        for (;;) {
            if (!w.armed) {
                w.changed.wait(lock);
                continue;
            }
            // The lock is retaken after the timeout, and the deadline may have been moved or
            // disarmed meanwhile, so both are checked again before aborting.
            if (w.changed.wait_until(lock, w.deadline) == std::cv_status::timeout && w.armed &&
                std::chrono::steady_clock::now() >= w.deadline) {
                std::fprintf(stderr, "burn_soak: HANG: %s did not end in time\n", w.what.c_str());
                std::abort();
            }
        }
    }).detach();
}

void armWatchdog(int seconds, const std::string& what) {
    Watchdog& w = watchdog();
    {
        std::lock_guard lock(w.mutex);
        w.armed = true;
        w.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        w.what = what;
    }
    w.changed.notify_all();
}

void disarmWatchdog() {
    Watchdog& w = watchdog();
    {
        std::lock_guard lock(w.mutex);
        w.armed = false;
    }
    w.changed.notify_all();
}

}  // namespace velmora::soak
