#include "writer/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace velmora::writer {

ReadAhead::ReadAhead(std::span<const iso::BlockRun> runs, const FileOpener& open,
                     std::span<std::vector<uint8_t>> buffers, size_t chunkBytes)
    : runs_(runs), open_(open), buffers_(buffers), chunkBytes_(chunkBytes), slots_(buffers.size()),
      worker_([this] { run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changedState_.notify_all();
    worker_.join();
}

const ReadAhead::Chunk& ReadAhead::next() {
    Slot& slot = slots_[taken_ % slots_.size()];
    std::unique_lock lock(mutex_);
    changedState_.wait(lock, [&] { return slot.full; });
    if (slot.chunk.raised) std::rethrow_exception(slot.chunk.raised);
    return slot.chunk;
}

void ReadAhead::release() {
    {
        std::lock_guard lock(mutex_);
        slots_[taken_ % slots_.size()].full = false;
        ++taken_;
    }
    changedState_.notify_all();
}

// Fills the slots in turn, each as soon as the caller has given it back, until
// a chunk is the last or the stream is stopped.
void ReadAhead::run() {
    for (size_t filled = 0;; ++filled) {
        const size_t index = filled % slots_.size();
        Slot& slot = slots_[index];
        {
            std::unique_lock lock(mutex_);
            changedState_.wait(lock, [&] { return stopping() || !slot.full; });
            if (stopping()) break;
        }
        Chunk& chunk = slot.chunk;
        try {
            fill(chunk, buffers_[index], int64_t(filled * chunkBytes_));
        } catch (...) {
            chunk.raised = std::current_exception();
            chunk.last = true;
        }
        {
            std::lock_guard lock(mutex_);
            slot.full = true;
        }
        changedState_.notify_all();
        if (chunk.last) break;
    }
    file_.reset();
}

// Gathers the chunk at stream byte `offset` from the runs in order: held bytes
// copied, a file's bytes read (one read per file and chunk), each run completed
// as the block source completes it. A file that cannot be opened or read ends
// the chunk before its run's bytes in this chunk.
void ReadAhead::fill(Chunk& chunk, std::vector<uint8_t>& buffer, int64_t offset) {
    chunk.offset = offset;
    chunk.ends.clear();
    chunk.end = StreamEnd::Sent;
    chunk.problem.clear();
    chunk.raised = nullptr;
    size_t used = 0;
    while (used < chunkBytes_ && run_ < runs_.size() && !stopping()) {
        const iso::BlockRun& run = runs_[run_];
        if (inRun_ == 0 && !openRun(chunk, run)) break;
        const int64_t take = std::min<int64_t>(run.bytes() - inRun_, int64_t(chunkBytes_ - used));
        const std::span<uint8_t> out = std::span(buffer).subspan(used, size_t(take));
        const auto wanted = size_t(run.dataIn(inRun_, take));
        const bool lastPiece = inRun_ + take == run.bytes();
        size_t given = wanted;
        if (run.held) {
            std::memcpy(out.data(), run.held->data() + inRun_, wanted);
        } else if (wanted > 0) {
            // The last read of a file asks for one byte more than its recorded size (the buffer
            // has a block to spare), so that a file that grew is seen without measuring it again.
            const size_t ask = wanted + (lastPiece ? 1 : 0);
            const std::optional<size_t> got = file_->readAt(inRun_, std::span(buffer).subspan(used, ask));
            if (!got) {
                chunk.end = StreamEnd::ReadFailed;
                chunk.problem = file_->problem();
                break;
            }
            // A file that became shorter is filled up to its recorded size, a longer one cut.
            if (*got != wanted) changed_ = true;
            given = std::min(*got, wanted);
        }
        iso::completeRun(run, inRun_, out, given);
        used += size_t(take);
        inRun_ += take;
        if (lastPiece) {
            chunk.ends.push_back({run_, offset + int64_t(used), changed_});
            file_.reset();
            ++run_;
            inRun_ = 0;
        }
    }
    chunk.data = std::span(buffer).first(used);
    chunk.last = run_ == runs_.size() || chunk.end != StreamEnd::Sent;
}

// A run of held bytes needs no file; a local file must open and be measurable.
bool ReadAhead::openRun(Chunk& chunk, const iso::BlockRun& run) {
    changed_ = false;
    if (run.held) return true;
    transport::platform::OpenedFile opened = open_(run.localPath);
    if (!opened.file) {
        chunk.end = StreamEnd::OpenFailed;
        chunk.problem = opened.problem;
        return false;
    }
    file_ = std::move(opened.file);
    const int64_t length = opened.length >= 0 ? opened.length : file_->length();
    if (length < 0) {
        chunk.end = StreamEnd::ReadFailed;
        chunk.problem = file_->problem();
        file_.reset();
        return false;
    }
    changed_ = length != run.dataBytes;
    return true;
}

}  // namespace velmora::writer
