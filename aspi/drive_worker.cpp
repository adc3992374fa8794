/*
 * Passes requests from submitting threads to one worker thread through a mutex-guarded queue.
 * Execution and the completion callback run outside that mutex, so submit() does not wait for the
 * drive.
 */
#include "aspi/drive_worker.h"

namespace velmora::aspi {

DriveWorker::DriveWorker(std::shared_ptr<platform::Device> device, uint32_t timeLimitMs, Completion complete)
    : device_(std::move(device)), timeLimitMs_(timeLimitMs), complete_(std::move(complete)),
      thread_([this] { run(); }) {}

DriveWorker::~DriveWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DriveWorker::submit(std::shared_ptr<Request> request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(request));
    }
    wake_.notify_one();
}

void DriveWorker::run() {
    for (;;) {
        std::shared_ptr<Request> request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Testing the queue, not stopping_, lets requests already queued at shutdown run
            // before the thread ends.
            if (queue_.empty()) return;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        // An abort after this check does not stop the command; Provider::complete() then drops its
        // result.
        if (request->aborted) continue;
        platform::Outcome outcome = device_->execute(request->cdb, request->direction, request->data, timeLimitMs_);
        complete_(request, outcome);
    }
}

}  // namespace velmora::aspi
