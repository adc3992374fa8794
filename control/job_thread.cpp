/*
 * Runs a job on its own thread and hands its tasks to the host's thread, waiting for each. Both
 * sides share a Line by shared_ptr, so a task still queued at the host finds valid state after the
 * JobThread is gone. Under its mutex, letGo stops further tasks and holding lets only one side
 * release the host.
 */
#include "control/job_thread.h"

namespace velmora::control {

JobThread::~JobThread() { stop(); }

void JobThread::start(std::function<void()> work, std::function<void()> ended) {
    join();
    line_ = std::make_shared<Line>();
    line_->holding = true;
    // Taken before the thread starts, so the host's loop cannot run out of work before the job
    // posts its end.
    host_.hold();
    Host* host = &host_;
    thread_ = std::thread([line = line_, host, work = std::move(work), ended = std::move(ended)]() mutable {
        work();
        // The end is handled on the host's thread; the hold ends there, whoever gets there first.
        host->postFromAnyThread([line, host, ended = std::move(ended)] {
            {
                std::lock_guard lock(line->mutex);
                if (!line->holding) return;
                line->holding = false;
                if (line->letGo) {
                    host->release();
                    return;
                }
            }
            host->release();
            ended();
        });
    });
}

bool JobThread::onHost(std::function<void()> task) {
    const std::shared_ptr<Line> line = line_;
    uint64_t number = 0;
    {
        std::lock_guard lock(line->mutex);
        if (line->letGo) return false;
        number = ++line->posted;
    }
    host_.postFromAnyThread([line, number, task = std::move(task)] {
        bool run = false;
        {
            std::lock_guard lock(line->mutex);
            run = !line->letGo;
        }
        // Run without the lock: the task may let the job go (a host destroying the control).
        if (run) task();
        {
            std::lock_guard lock(line->mutex);
            line->done = number;
        }
        line->ran.notify_all();
    });
    std::unique_lock lock(line->mutex);
    // Waking on letGo matters: stop() may be joining this thread from the host's thread, which
    // then cannot run the task.
    line->ran.wait(lock, [&] { return line->done >= number || line->letGo; });
    return !line->letGo;
}

void JobThread::stop() {
    if (!line_) return;
    bool release = false;
    {
        std::lock_guard lock(line_->mutex);
        line_->letGo = true;
        release = line_->holding;
        line_->holding = false;
    }
    line_->ran.notify_all();
    join();
    if (release) host_.release();
}

void JobThread::join() {
    // A thread cannot join itself, so a call from the job's own thread skips the join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace velmora::control
