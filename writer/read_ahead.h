// The session's blocks read ahead of the writer as one stream over all its
// runs: one worker thread opens the files in order and fills a ring of
// chunks, each gathered from as many runs as fit, while the caller writes
// the chunks before them. The worker opens and reads the next files while
// the current chunk goes to the drive; the two meet once per chunk, never
// per file, and wait on a condition, never by polling. Exactly one read is
// in flight at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "iso/block_source.h"
#include "transport/platform/stream_files.h"

namespace velmora::writer {

enum class StreamEnd { Sent, Cancelled, OpenFailed, ReadFailed, WriteFailed };

// How a stream opens the local file of a run; the only way it opens one.
using FileOpener = std::function<transport::platform::OpenedFile(const std::string& path)>;

class ReadAhead {
public:
    // A run that ends inside a chunk.
    struct RunEnd {
        size_t run = 0;         // its index in the runs
        int64_t end = 0;        // its end, in bytes from the stream's start
        bool changed = false;   // its file's length was not the recorded size when it was opened or read
    };
    // A stretch of the stream, in whole blocks. A chunk whose `end` is not Sent
    // holds the bytes before the run that could not be opened or read.
    struct Chunk {
        std::span<const uint8_t> data;
        int64_t offset = 0;  // in bytes from the stream's start
        std::vector<RunEnd> ends;
        bool last = false;   // nothing follows: the runs ended, or `end` tells why the stream stops here
        StreamEnd end = StreamEnd::Sent;
        std::string problem;  // why a file could not be opened or read, naming it
        std::exception_ptr raised;  // a failure raised while the chunk was filled
    };

    // Starts reading `runs` (which must outlive this) in chunks of `chunkBytes`, one
    // buffer of each of `buffers` at a time; each buffer holds a chunk and one block more.
    ReadAhead(std::span<const iso::BlockRun> runs, const FileOpener& open, std::span<std::vector<uint8_t>> buffers,
              size_t chunkBytes);
    // Stops the worker after the read in flight; its files are closed by then.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Waits for the next chunk in stream order; it stays the caller's until release().
    // Rethrows a failure raised while it was filled.
    const Chunk& next();
    void release();

private:
    struct Slot {
        Chunk chunk;
        bool full = false;
    };
    void run();
    void fill(Chunk& chunk, std::vector<uint8_t>& buffer, int64_t offset);
    bool openRun(Chunk& chunk, const iso::BlockRun& run);
    bool stopping() const { return stopping_.load(std::memory_order_relaxed); }

    std::span<const iso::BlockRun> runs_;
    const FileOpener& open_;
    std::span<std::vector<uint8_t>> buffers_;
    const size_t chunkBytes_;
    // Where the worker stands: the run and the bytes of it already read, with its file.
    size_t run_ = 0;
    int64_t inRun_ = 0;
    std::unique_ptr<transport::platform::ReadableFile> file_;
    bool changed_ = false;

    std::mutex mutex_;
    std::condition_variable changedState_;
    std::vector<Slot> slots_;
    size_t taken_ = 0;  // chunks the caller has taken and released
    std::atomic<bool> stopping_ = false;
    std::thread worker_;  // last: it starts once the fields above exist
};

}  // namespace velmora::writer
