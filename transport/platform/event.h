// A manual-reset event: once set it stays set until reset, and any number of
// waits see it. Its handle is a small integer that fits a 32-bit request field,
// so a request block can name the event another library signals.
#pragma once

#include <cstdint>
#include <memory>

namespace velmora::transport::platform {

inline constexpr int32_t kWaitForever = -1;

class Event {
public:
    // Not set; nothing when the system cannot make one.
    static std::unique_ptr<Event> create();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True when the event is set within `timeoutMs` (kWaitForever: no limit); false on time-out.
    bool wait(int32_t timeoutMs);
    int32_t handle() const { return handle_; }

    // The event another part of this process names by its handle (a handle from
    // handle()), as an event of its own: it stays valid when the owner closes its
    // handle. Nothing when the handle names no event (a closed handle, a file).
    static std::unique_ptr<Event> share(int32_t handle);

private:
    explicit Event(int32_t handle) : handle_(handle) {}
    int32_t handle_;
};

}  // namespace velmora::transport::platform
