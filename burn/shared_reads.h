// One read of each file for several burns at once. Each burn (a reader, by its
// index) opens its files through its own opener (writer::FileOpener); the first
// reader to ask for a chunk of a file reads it from the file, the others take
// it from a bounded ring of chunks held for them. The ring never waits for a
// reader: when it is full the oldest chunk goes, and a reader that asks for a
// chunk that went (it fell further behind than the ring holds) reads that chunk
// from a handle of its own. Those reads are counted apart, so that a burn can
// report how often its drive fell behind.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "writer/image_stream.h"

namespace velmora::burn {

class SharedReads {
public:
    struct Limits {
        int32_t chunkBytes = 1 << 20;  // a chunk of a file, read at once
        int32_t ringChunks = 32;       // chunks held at most (in-flight reads aside)
    };
    // What went to each file, and what was held.
    struct FileReads {
        int32_t opens = 0;        // opens of the file: 1 when every reader took the shared chunks
        int64_t bytesRead = 0;    // bytes read from the file, the readers' own reads included
    };
    struct Stats {
        std::map<std::string, FileReads> files;
        std::vector<int64_t> ownBytes;  // per reader: bytes it read itself, having fallen behind the ring
        int64_t peakHeldBytes = 0;      // the most the ring held at once
    };

    SharedReads(size_t readers, Limits limits);
    SharedReads(const SharedReads&) = delete;
    SharedReads& operator=(const SharedReads&) = delete;
    ~SharedReads();

    // The opener reader `reader` streams its files with.
    writer::FileOpener opener(size_t reader);
    // The reader needs nothing more (its burn ended): no chunk is kept for it.
    void leave(size_t reader);
    Stats stats() const;
    // The most the ring can hold: every chunk of the ring, and one read in flight per reader.
    int64_t boundBytes() const { return int64_t(limits_.chunkBytes) * (limits_.ringChunks + int64_t(readers_)); }

private:
    class Handle;
    struct Chunk;
    struct Entry;

    transport::platform::OpenedFile open(size_t reader, const std::string& path);
    std::optional<size_t> readAt(Entry& entry, size_t reader, int64_t offset, std::span<uint8_t> out,
                                 std::string& problem);
    bool readChunk(Entry& entry, size_t reader, int64_t index, std::unique_lock<std::mutex>& lock,
                   std::span<uint8_t> out, int64_t within, size_t& copied, std::string& problem);
    void closed(Entry& entry, size_t reader);
    bool passedByAll(const Entry& entry, int64_t index) const;
    void dropPassed(Entry& entry);
    void makeRoom();

    const size_t readers_;
    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable loaded_;
    std::map<std::string, std::unique_ptr<Entry>> entries_;
    std::vector<bool> left_;
    std::vector<int64_t> ownBytes_;
    int64_t held_ = 0, peakHeld_ = 0;
    uint64_t nextAge_ = 0;
};

}  // namespace velmora::burn
