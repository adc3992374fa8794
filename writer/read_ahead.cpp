/*
 * Runs file reads on one worker thread, handing each request and its result over through fields
 * guarded by a single mutex and condition variable. start fills the fields and sets Requested, run
 * reads and sets Done, wait collects the result and returns to Idle. The caller must keep the file
 * and buffer alive until wait returns.
 */
#include "writer/read_ahead.h"

namespace velmora::writer {

ReadAhead::ReadAhead() : worker_([this] { run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::Requested; });
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void ReadAhead::start(transport::platform::ReadableFile& file, int64_t offset, std::span<uint8_t> out) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::Requested; });
        file_ = &file;
        offset_ = offset;
        out_ = out;
        result_.reset();
        state_ = State::Requested;
    }
    changed_.notify_all();
}

std::optional<size_t> ReadAhead::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Requested; });
    state_ = State::Idle;
    return result_;
}

void ReadAhead::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || state_ == State::Requested; });
        if (stopping_) return;
        transport::platform::ReadableFile* file = file_;
        const int64_t offset = offset_;
        const std::span<uint8_t> out = out_;
        // The read runs unlocked; the state stays Requested meanwhile, which holds off start, wait
        // and the destructor.
        lock.unlock();
        std::optional<size_t> got = file->readAt(offset, out);
        lock.lock();
        result_ = got;
        state_ = State::Done;
        changed_.notify_all();
    }
}

}  // namespace velmora::writer
