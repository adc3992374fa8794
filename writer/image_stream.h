// Sends one file to the drive: read in 4 MiB chunks with the next chunk read
// ahead while the current one is written, each chunk written in WRITE(10)
// commands of 20 blocks and one for the rest, the last block padded with
// zeros. The block address runs on from file to file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/host_yield.h"
#include "transport/drive.h"
#include "transport/platform/stream_files.h"
#include "writer/read_ahead.h"

namespace velmora::writer {

inline constexpr int32_t kReadBufferSize = 4 * 1024 * 1024;
inline constexpr int32_t kBlocksPerWrite = 20;

// One file to send. A local file goes out as exactly the size its directory
// record gives it (cut, or filled up with zeros, when it changed); the image
// file as long as it is.
struct StreamSource {
    std::string path;
    std::optional<int64_t> recordedBytes;
};

enum class StreamEnd { Sent, Cancelled, OpenFailed, ReadFailed, WriteFailed };

using FileOpener = std::function<transport::platform::OpenedFile(const std::string& path)>;

class ImageStream {
public:
    struct Settings {
        transport::Drive* drive = nullptr;
        Clock* clock = nullptr;
        HostYield yield;
        int32_t startLBA = 0;        // the first block of the track
        int32_t totalSectors = 1;    // the blocks the burn sends: the progress denominator
        std::function<void(int16_t percent)> progress;
        const std::atomic<bool>* cancel = nullptr;  // looked at between chunks
        FileOpener open;               // the platform's openForReading unless given
        // Told of every write that succeeded: its first block and its data.
        std::function<void(int32_t lba, std::span<const uint8_t> data)> sent;
    };

    explicit ImageStream(Settings settings);

    // Sends the file from block `address` on and advances `address` past it.
    StreamEnd send(const StreamSource& source, int32_t& address);

    // Why the last send ended in OpenFailed or ReadFailed.
    const std::string& problem() const { return problem_; }
    // The drive's answer to the last write command.
    const transport::Reply& lastReply() const { return lastReply_; }
    // True when the last send found the file's length different from its recorded size.
    bool changed() const { return changed_; }

private:
    struct Chunk {
        std::vector<uint8_t> buffer;
        int64_t offset = 0;
        int32_t bytes = 0;   // data in the chunk: what the writes cover, rounded up to blocks
        int32_t wanted = 0;  // bytes asked of the file
        bool last = false;   // the file's last chunk
    };

    void startRead(Chunk& chunk, int64_t offset);
    bool finishRead(Chunk& chunk);
    bool writeChunk(const Chunk& chunk, int32_t& address);
    void reportProgress(int32_t address) const;

    Settings settings_;
    ReadAhead reader_;
    Chunk chunks_[2];
    std::unique_ptr<transport::platform::ReadableFile> file_;
    int64_t dataBytes_ = 0;
    int64_t paddedBytes_ = 0;
    bool checkLength_ = false;
    bool changed_ = false;
    std::string problem_;
    transport::Reply lastReply_;
};

// The progress of a write at `address`: its share of the burn in percent,
// rounded to the nearest integer, halves to even.
int16_t progressPercent(int32_t address, int32_t startLBA, int32_t totalSectors);

}  // namespace velmora::writer
