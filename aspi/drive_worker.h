// One worker thread per drive: execute requests run on it one after another,
// so the caller's SendASPI32Command returns at once and a slow drive holds up
// only itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/platform/backend.h"
#include "transport/platform/event.h"

namespace velmora::aspi {

namespace platform = transport::platform;

// An accepted execute request. The worker works on copies: the caller's
// request block and buffer are written only when the request completes, under
// the provider's lock, and never after it was aborted.
struct Request {
    uint8_t* block = nullptr;            // the caller's request block
    std::vector<uint8_t> cdb;
    platform::Direction direction = platform::Direction::None;
    std::vector<uint8_t> data;           // the transfer, private to the worker until completion
    uint8_t* callerBuffer = nullptr;
    uint8_t senseWanted = 0;
    std::unique_ptr<platform::Event> event;   // the caller's completion event, when it asked to be signalled
    std::atomic<bool> aborted = false;   // set under the provider's lock; an aborted request is not run
};

class DriveWorker {
public:
    using Completion = std::function<void(const std::shared_ptr<Request>&, const platform::Outcome&)>;

    DriveWorker(std::shared_ptr<platform::Device> device, uint32_t timeLimitMs, Completion complete);
    // Finishes the queued requests, then stops.
    ~DriveWorker();
    DriveWorker(const DriveWorker&) = delete;
    DriveWorker& operator=(const DriveWorker&) = delete;

    void submit(std::shared_ptr<Request> request);

private:
    void run();

    std::shared_ptr<platform::Device> device_;
    uint32_t timeLimitMs_;
    Completion complete_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Request>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velmora::aspi
