#include "control/event_loop.h"

#include <algorithm>
#include <chrono>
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

void EventLoop::postFromAnyThread(Task task) {
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.push_back(std::move(task));
    }
    inboxPosted_.notify_all();
}

bool EventLoop::empty() const {
    std::lock_guard lock(inboxMutex_);
    return tasks_.empty() && inbox_.empty() && holds_ == 0;
}

void EventLoop::clear() {
    tasks_.clear();
    std::lock_guard lock(inboxMutex_);
    inbox_.clear();
}

void EventLoop::takeInbox() {
    std::vector<Task> posted;
    {
        std::lock_guard lock(inboxMutex_);
        posted.swap(inbox_);
    }
    for (Task& task : posted) post(std::move(task));
}

bool EventLoop::waitForInbox(int64_t ms) {
    std::unique_lock lock(inboxMutex_);
    const auto posted = [this] { return !inbox_.empty(); };
    if (ms < 0) {
        inboxPosted_.wait(lock, posted);
        return true;
    }
    return inboxPosted_.wait_for(lock, std::chrono::milliseconds(ms), posted);
}

int EventLoop::processPending() {
    takeInbox();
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
        Task task = std::move(it->second);
        tasks_.erase(it);
        task();
        ++ran;
        it = tasks_.begin();  // the task may have changed the map
    }
    return ran;
}

// While a job on another thread holds the loop, the wait until the next task is a wait for
// that thread's tasks, in real time; when none came, the loop's clock is brought to the task
// (a virtual clock does not move while the loop waits).
bool EventLoop::runUntil(const std::function<bool()>& done, int64_t timeoutMs) {
    const int64_t start = clock_.nowMs();
    while (!done()) {
        takeInbox();
        if (tasks_.empty() && holds_ == 0) return false;
        const int64_t now = clock_.nowMs();
        if (timeoutMs >= 0 && now - start >= timeoutMs) return false;
        int64_t due = tasks_.empty() ? INT64_MAX : tasks_.begin()->first.first;
        if (timeoutMs >= 0) due = std::min(due, start + timeoutMs);
        if (due > now) {
            const bool posted = holds_ > 0 && waitForInbox(due == INT64_MAX ? -1 : due - now);
            const int64_t after = clock_.nowMs();
            if (!posted && due > after) clock_.sleepMs(int32_t(std::min<int64_t>(due - after, INT32_MAX)));
        }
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
