// The read of the next chunk of a file, done on a worker thread while the
// caller writes the current chunk to the drive. Exactly one read is in flight
// at a time; the caller waits on a condition, never by polling.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "transport/platform/stream_files.h"

namespace velmora::writer {

class ReadAhead {
public:
    ReadAhead();
    // Waits for a read still in flight, then stops the worker.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading out.size() bytes at `offset` of `file`. A read already in
    // flight is waited for first, so there is never more than one.
    void start(transport::platform::ReadableFile& file, int64_t offset, std::span<uint8_t> out);
    // Waits for the read started last: the bytes it read, or nothing when it
    // failed (the file's problem() says why). Nothing is in flight afterwards.
    std::optional<size_t> wait();

private:
    enum class State { Idle, Requested, Done };
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    bool stopping_ = false;
    transport::platform::ReadableFile* file_ = nullptr;
    int64_t offset_ = 0;
    std::span<uint8_t> out_;
    std::optional<size_t> result_;
    std::thread worker_;  // last: it starts once the fields above exist
};

}  // namespace velmora::writer
