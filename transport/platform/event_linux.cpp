// The event is an eventfd: readable (set) from the first write until a read drains it.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

#include "transport/platform/event.h"

namespace velmora::transport::platform {

std::unique_ptr<Event> Event::create() {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::unique_ptr<Event>(new Event(fd));
}

Event::~Event() { ::close(handle_); }

void Event::set() {
    uint64_t one = 1;
    // A full counter (never reached: one write per request) already reads as set.
    while (::write(handle_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// The duplicate is checked, not the handle: whatever the owner does with its handle
// meanwhile, what we hold is an eventfd or is closed again.
std::unique_ptr<Event> Event::share(int32_t handle) {
    if (handle < 0) return nullptr;
    int copy = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    char target[64] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(copy);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string_view(target, size_t(n)) != "anon_inode:[eventfd]") {
        ::close(copy);
        return nullptr;
    }
    return std::unique_ptr<Event>(new Event(copy));
}

void Event::reset() {
    uint64_t count = 0;
    while (::read(handle_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool Event::wait(int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int left = timeoutMs < 0 ? -1
                                 : int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                deadline - Clock::now())
                                                                .count()));
        pollfd p{handle_, POLLIN, 0};
        int n = ::poll(&p, 1, left);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace velmora::transport::platform
