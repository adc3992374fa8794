// A burn job's own thread and its line to the host's thread. The job's drive
// commands run on this thread, so two burns (two controls, one loop or two)
// never run inside each other's yields; the job's events are run on the
// host's thread, each before the job goes on, as if the job ran there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "control/host.h"

namespace velmora::control {

class JobThread {
public:
    // `host` takes tasks from other threads and outlives this object.
    explicit JobThread(Host& host) : host_(host) {}
    // Lets a running job go and waits for its thread (see stop).
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Starts `work` on a thread of its own and holds the host's loop open; once `work` has
    // returned, `ended` runs on the host's thread (unless the job was let go) and the hold ends.
    void start(std::function<void()> work, std::function<void()> ended);
    bool running() const { return thread_.joinable(); }
    // From the job's thread: runs `task` on the host's thread and returns when it has run.
    // False, with `task` not run, once the job has been let go.
    bool onHost(std::function<void()> task);
    // From the host's thread, also inside one of the job's tasks: no task of the job runs from
    // now on, and this waits until the job's thread has ended (the job finishes without events).
    void stop();

private:
    // What the host's tasks share with the job's thread; it outlives both.
    struct Line {
        std::mutex mutex;
        std::condition_variable ran;
        bool letGo = false;
        bool holding = false;   // the host's loop is held for this job
        uint64_t posted = 0;    // tasks handed to the host
        uint64_t done = 0;      // of them, those that ran or were dropped
    };
    void join();

    Host& host_;
    std::thread thread_;
    std::shared_ptr<Line> line_;
};

}  // namespace velmora::control
