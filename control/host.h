// What a control needs from the program that hosts it: a way to let the
// host's loop run once, a one-shot timer on the host's thread, a request to be
// unloaded and, where the host offers it, a way for a burn job's thread to
// hand tasks to the host's thread.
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

    // Whether postFromAnyThread works. A host that cannot take tasks from other threads has the
    // control run its burn inside the timer's tick, yielding to the host's loop as it goes.
    virtual bool takesTasksFromOtherThreads() const { return false; }
    // Runs `task` on the host's thread soon; may be called from any thread.
    virtual void postFromAnyThread(std::function<void()> task) { (void)task; }
    // While held (a count), the host's loop waits for tasks from other threads even when nothing
    // else is due: a burn job on its own thread holds it until its end has been handled.
    virtual void hold() {}
    virtual void release() {}
};

}  // namespace velmora::control
