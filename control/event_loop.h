// An event loop with delayed tasks on an injectable clock, and a Host built
// on it. The CLI, the C interface and the tests host controls on it. Tasks run
// on the thread that runs the loop; other threads (a burn job's) hand it tasks
// through postFromAnyThread, which wakes a loop waiting for them.
#pragma once

#include <cstdint>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "control/host.h"

namespace velmora::control {

class EventLoop {
public:
    using Task = std::function<void()>;
    using TaskId = uint64_t;

    explicit EventLoop(Clock& clock = realClock()) : clock_(clock) {}

    // These three are for the loop's own thread.
    TaskId post(Task task) { return postAfter(0, std::move(task)); }
    TaskId postAfter(int32_t ms, Task task);
    // True when the task was still waiting.
    bool cancel(TaskId id);
    // From any thread: `task` runs on the loop's thread in its next pass.
    void postFromAnyThread(Task task);
    // While held, the loop is not empty: runUntil waits for tasks from other threads.
    void hold() { ++holds_; }
    void release() { --holds_; }
    // Drops every waiting task, those from other threads too; a task that runs now finishes,
    // and the pass that ran it ends.
    void clear();
    // Runs every task that is due now (tasks they post for now run in the next pass).
    // Returns how many ran.
    int processPending();
    // Runs until `done` holds, sleeping on the clock until the next task is due.
    // Returns false when nothing is left to wait for and `done` still does not hold,
    // or when `timeoutMs` (if not negative) has passed.
    bool runUntil(const std::function<bool()>& done, int64_t timeoutMs = -1);
    bool empty() const;
    Clock& clock() { return clock_; }

private:
    // Moves what other threads posted into the tasks, due now.
    void takeInbox();
    // Waits (in real time, at most `ms`; negative: no limit) until another thread posts; false
    // when the time ran out first.
    bool waitForInbox(int64_t ms);

    // Ordered by due time, then by posting order.
    std::map<std::pair<int64_t, TaskId>, Task> tasks_;
    TaskId nextId_ = 1;
    Clock& clock_;
    int holds_ = 0;
    mutable std::mutex inboxMutex_;
    std::condition_variable inboxPosted_;
    std::vector<Task> inbox_;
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
    bool takesTasksFromOtherThreads() const override { return true; }
    void postFromAnyThread(std::function<void()> task) override { loop_.postFromAnyThread(std::move(task)); }
    void hold() override { loop_.hold(); }
    void release() override { loop_.release(); }

    bool unloadRequested() const { return unloadRequested_; }
    EventLoop& loop() { return loop_; }

private:
    EventLoop& loop_;
    EventLoop::TaskId timer_ = 0;
    bool unloadRequested_ = false;
};

}  // namespace velmora::control
