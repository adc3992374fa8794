// Sends runs of a block source to the drive, one after the other: a run's
// bytes go out in 4 MiB chunks, a local file's read with the next chunk read
// ahead while the current one is written, each chunk written in WRITE(10)
// commands of 20 blocks and one for the rest. What completes a file's last
// block comes from the block source. The block address runs on from run to run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/host_yield.h"
#include "transport/drive.h"
#include "iso/block_source.h"
#include "transport/platform/stream_files.h"
#include "writer/read_ahead.h"

namespace velmora::writer {

inline constexpr int32_t kReadBufferSize = 4 * 1024 * 1024;
inline constexpr int32_t kBlocksPerWrite = 20;

enum class StreamEnd { Sent, Cancelled, OpenFailed, ReadFailed, WriteFailed };

using FileOpener = std::function<transport::platform::OpenedFile(const std::string& path)>;

class ImageStream {
public:
    struct Settings {
        transport::Drive* drive = nullptr;
        Clock* clock = nullptr;
        HostYield yield;
        int32_t startLBA = 0;        // the first block of the track: where the image's sector 0 goes
        int32_t totalSectors = 1;    // the blocks the burn sends: the progress denominator
        std::function<void(int16_t percent)> progress;
        const std::atomic<bool>* cancel = nullptr;  // looked at between chunks
        FileOpener open;               // the platform's openForReading unless given
        // Told of every write that succeeded: its first block and its data.
        std::function<void(int32_t lba, std::span<const uint8_t> data)> sent;
    };

    explicit ImageStream(Settings settings);

    // Sends the runs in order from block `address` on and advances `address`
    // past what was sent; stops at the first run that is not sent whole. A
    // local file goes out as exactly its run's recorded size (cut, or filled
    // up with zeros, when it changed). Raises an internal failure when a run
    // does not end where the block source placed it.
    StreamEnd send(std::span<const iso::BlockRun> runs, int32_t& address);

    // Why the last send ended in OpenFailed or ReadFailed.
    const std::string& problem() const { return problem_; }
    // The drive's answer to the last write command.
    const transport::Reply& lastReply() const { return lastReply_; }
    // The local files of the runs sent so far whose length was not their recorded size.
    const std::vector<std::string>& changedFiles() const { return changedFiles_; }

private:
    // A chunk knows its run and that run's file, so that the chunk read ahead
    // may belong to another run than the one being written.
    struct Chunk {
        std::vector<uint8_t> buffer;
        const iso::BlockRun* run = nullptr;
        transport::platform::ReadableFile* file = nullptr;  // none when the run's bytes are held
        std::span<const uint8_t> data;                      // the whole blocks the writes send, in the buffer
        int64_t offset = 0;                                 // in the run
        int32_t wanted = 0;                                 // bytes asked of the file
        bool last = false;                                  // the run's last chunk
    };

    StreamEnd sendRun(const iso::BlockRun& run, int32_t& address);
    StreamEnd open(const iso::BlockRun& run);
    void startRead(Chunk& chunk, const iso::BlockRun& run, int64_t offset);
    bool finishRead(Chunk& chunk);
    bool writeChunk(const Chunk& chunk, int32_t& address);
    bool writeBlocks(int32_t address, int32_t blocks, std::span<const uint8_t> data);
    void reportProgress(int32_t address) const;

    Settings settings_;
    Chunk chunks_[2];
    std::unique_ptr<transport::platform::ReadableFile> file_;  // of the run being sent, unless its bytes are held
    bool changed_ = false;
    std::string problem_;
    transport::Reply lastReply_;
    std::vector<std::string> changedFiles_;
    // Last, so that it goes first: a stream left by a failure raised while a chunk
    // was written waits for the read in flight before its file and buffer go.
    ReadAhead reader_;
};

// The progress of a write at `address`: its share of the burn in percent,
// rounded to the nearest integer, halves to even.
int16_t progressPercent(int32_t address, int32_t startLBA, int32_t totalSectors);

}  // namespace velmora::writer
