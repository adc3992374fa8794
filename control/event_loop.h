// A single-threaded event loop with delayed tasks on an injectable clock, and
// a Host built on it. The CLI, the C interface and the tests host controls on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "common/clock.h"
#include "control/host.h"

namespace velmora::control {

class EventLoop {
public:
    using Task = std::function<void()>;
    using TaskId = uint64_t;

    explicit EventLoop(Clock& clock = realClock()) : clock_(clock) {}

    TaskId post(Task task) { return postAfter(0, std::move(task)); }
    TaskId postAfter(int32_t ms, Task task);
    // True when the task was still waiting.
    bool cancel(TaskId id);
    // Drops every waiting task; a task that runs now finishes, and the pass that ran it ends.
    void clear() { tasks_.clear(); }
    // Runs every task that is due now (tasks they post for now run in the next pass).
    // Returns how many ran.
    int processPending();
    // Runs until `done` holds, sleeping on the clock until the next task is due.
    // Returns false when nothing is left to wait for and `done` still does not hold,
    // or when `timeoutMs` (if not negative) has passed.
    bool runUntil(const std::function<bool()>& done, int64_t timeoutMs = -1);
    bool empty() const { return tasks_.empty(); }
    Clock& clock() { return clock_; }

private:
    // Ordered by due time, then by posting order.
    std::map<std::pair<int64_t, TaskId>, Task> tasks_;
    TaskId nextId_ = 1;
    Clock& clock_;
};

class EventLoopHost : public Host {
public:
    explicit EventLoopHost(EventLoop& loop) : loop_(loop) {}
    ~EventLoopHost() override { disarmTimer(); }

    void yield() override { loop_.processPending(); }
    void armTimer(int32_t ms, std::function<void()> tick) override;
    void disarmTimer() override;
    bool timerArmed() const override { return timer_ != 0; }
    void requestUnload() override { unloadRequested_ = true; }

    bool unloadRequested() const { return unloadRequested_; }
    EventLoop& loop() { return loop_; }

private:
    EventLoop& loop_;
    EventLoop::TaskId timer_ = 0;
    bool unloadRequested_ = false;
};

}  // namespace velmora::control
