// What a control needs from the program that hosts it: a way to let the
// host's loop run once, a one-shot timer on the host's thread, and a request
// to be unloaded.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora::control {

class Host {
public:
    virtual ~Host() = default;
    // Lets the host's loop process what is pending, once.
    virtual void yield() = 0;
    // Arms the control's one-shot timer: `tick` runs once on the host's thread
    // after `ms` milliseconds, unless disarmed first. Arming again replaces it.
    virtual void armTimer(int32_t ms, std::function<void()> tick) = 0;
    virtual void disarmTimer() = 0;
    virtual bool timerArmed() const = 0;
    // Asks the host to unload the control; a host that cannot raises a Failure.
    virtual void requestUnload() = 0;
};

}  // namespace velmora::control
