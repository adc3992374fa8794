// Sends runs of a block source to the drive as one stream: its bytes go out in
// 4 MiB chunks gathered over as many runs as fit (a chunk may hold the header's
// end and many small files), read ahead while the chunks before them are
// written, each chunk written in WRITE(10) commands of 20 blocks and one for
// the rest. What completes a file's last block comes from the block source.
// The block address runs on from run to run.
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
// Chunks read ahead at most, the one being written included: 16 MiB of buffer for a burn.
inline constexpr int32_t kChunksInFlight = 4;

class ImageStream {
public:
    struct Settings {
        transport::Drive* drive = nullptr;
        Clock* clock = nullptr;
        HostYield yield;
        int32_t startLBA = 0;        // the first block of the track: where the image's sector 0 goes
        int32_t totalSectors = 1;    // the blocks the burn sends: the progress denominator
        std::function<void(int16_t percent)> progress;
        const std::atomic<bool>* cancel = nullptr;  // looked at between chunks and after each file's end
        // The platform's InOrderOpener unless given; the only way the stream opens a file.
        // It is called on the read-ahead's thread, in run order, while the caller writes.
        FileOpener open;
        // Told of every write that succeeded: its first block and its data.
        std::function<void(int32_t lba, std::span<const uint8_t> data)> sent;
    };

    explicit ImageStream(Settings settings);

    // Sends the runs in order from block `address` on and advances `address`
    // past what was sent; stops at the first run that is not sent whole (a file
    // that cannot be opened or read: every block before it is sent, none of it).
    // A local file goes out as exactly its run's recorded size (cut, or filled
    // up with zeros, when it changed). Raises an internal failure, before
    // anything is sent, when the runs do not follow each other from `address` on.
    StreamEnd send(std::span<const iso::BlockRun> runs, int32_t& address);

    // Why the last send ended in OpenFailed or ReadFailed.
    const std::string& problem() const { return problem_; }
    // The drive's answer to the last write command.
    const transport::Reply& lastReply() const { return lastReply_; }
    // The local files of the runs sent so far whose length was not their recorded size.
    const std::vector<std::string>& changedFiles() const { return changedFiles_; }

private:
    // Raises an internal failure unless the runs follow each other from `address` on.
    void expectPlaced(std::span<const iso::BlockRun> runs, int32_t address) const;
    void noteChanged(std::span<const iso::BlockRun> runs, const ReadAhead::Chunk& chunk, int64_t sent);
    // Sent, WriteFailed, or Cancelled with the commands before the stop sent.
    StreamEnd writeChunk(const ReadAhead::Chunk& chunk, int32_t& address);
    bool stopAfterFileEnd(const ReadAhead::Chunk& chunk, int32_t done) const;
    bool writeBlocks(int32_t address, int32_t blocks, std::span<const uint8_t> data);
    void reportProgress(int32_t address) const;

    Settings settings_;
    std::vector<std::vector<uint8_t>> buffers_;  // the read-ahead's, kept from send to send
    std::string problem_;
    transport::Reply lastReply_;
    std::vector<std::string> changedFiles_;
};

// The progress of a write at `address`: its share of the burn in percent,
// rounded to the nearest integer, halves to even.
int16_t progressPercent(int32_t address, int32_t startLBA, int32_t totalSectors);

}  // namespace velmora::writer
