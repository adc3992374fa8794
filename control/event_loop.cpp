/*
 * Delayed tasks wait in a map keyed by due time and id, so its first entry is the next to run.
 * runUntil sleeps until that entry is due and processPending then runs it; the host's timer is one
 * such task, whose id is kept so that it can be cancelled.
 */
#include "control/event_loop.h"

#include <algorithm>
#include <vector>

namespace velmora::control {

EventLoop::TaskId EventLoop::postAfter(int32_t ms, Task task) {
    TaskId id = nextId_++;
    tasks_.emplace(std::make_pair(clock_.nowMs() + std::max(ms, 0), id), std::move(task));
    return id;
}

bool EventLoop::cancel(TaskId id) {
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->first.second == id) {
            tasks_.erase(it);
            return true;
        }
    }
    return false;
}

int EventLoop::processPending() {
    // Take only what is due at the start of this pass, so a task that posts
    // itself again does not make the pass endless.
    const int64_t now = clock_.nowMs();
    const TaskId lastId = nextId_;
    int ran = 0;
    for (auto it = tasks_.begin(); it != tasks_.end() && it->first.first <= now;) {
        if (it->first.second >= lastId) {
            ++it;
            continue;
        }
        // Out of the map before it runs, so the task may post or cancel freely.
        Task task = std::move(it->second);
        tasks_.erase(it);
        task();
        ++ran;
        it = tasks_.begin();  // the task may have changed the map
    }
    return ran;
}

bool EventLoop::runUntil(const std::function<bool()>& done, int64_t timeoutMs) {
    const int64_t start = clock_.nowMs();
    while (!done()) {
        if (tasks_.empty()) return false;
        const int64_t now = clock_.nowMs();
        if (timeoutMs >= 0 && now - start >= timeoutMs) return false;
        int64_t due = tasks_.begin()->first.first;
        // The deadline cuts the sleep short: started at 1000 with a timeout of 500, a task due at
        // 2000 gives a sleep to 1500.
        if (timeoutMs >= 0) due = std::min(due, start + timeoutMs);
        if (due > now) clock_.sleepMs(int32_t(std::min<int64_t>(due - now, INT32_MAX)));
        processPending();
    }
    return true;
}

void EventLoopHost::armTimer(int32_t ms, std::function<void()> tick) {
    disarmTimer();
    timer_ = loop_.postAfter(ms, [this, tick = std::move(tick)] {
        // Cleared before tick runs, so a tick that arms the timer again keeps its new id.
        timer_ = 0;
        tick();
    });
}

void EventLoopHost::disarmTimer() {
    if (timer_ != 0) loop_.cancel(timer_);
    timer_ = 0;
}

}  // namespace velmora::control
