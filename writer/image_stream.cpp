// The stream of a burn's runs of blocks to the drive (see image_stream.h).
#include "writer/image_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mmc/writing.h"

namespace velmora::writer {

namespace {

constexpr const char* kSource = "clsCDDataWriter";
constexpr int32_t kBlock = mmc::kBlockSize;
constexpr int32_t kWriteBytes = kBlocksPerWrite * kBlock;

}  // namespace

// Widening to 64 bits keeps the subtraction from overflowing. With a start of 0 and 200 sectors,
// address 1 gives 0.5 and reports 0, while address 3 gives 1.5 and reports 2.
int16_t progressPercent(int32_t address, int32_t startLBA, int32_t totalSectors) {
    const double share = double(int64_t(address) - startLBA) / double(totalSectors) * 100.0;
    return int16_t(std::nearbyint(share));  // the default rounding mode rounds halves to even
}

ImageStream::ImageStream(Settings settings) : settings_(std::move(settings)) {
    if (!settings_.open) {
        auto opener = std::make_shared<transport::platform::InOrderOpener>();
        settings_.open = [opener](const std::string& path) { return opener->open(path); };
    }
    if (!settings_.clock) settings_.clock = &realClock();
    // A chunk and a block more: the last read of a file asks for a byte past its recorded size.
    buffers_.resize(size_t(kChunksInFlight));
    for (std::vector<uint8_t>& b : buffers_) b.resize(size_t(kReadBufferSize + kBlock));
}

StreamEnd ImageStream::send(std::span<const iso::BlockRun> runs, int32_t& address) {
    problem_.clear();
    expectPlaced(runs, address);
    if (runs.empty()) return StreamEnd::Sent;
    const int32_t first = address;
    // Stopped (its read in flight waited for, its files closed) however the send ends.
    ReadAhead reader(runs, settings_.open, buffers_, size_t(kReadBufferSize));
    for (;;) {
        if (settings_.cancel && *settings_.cancel) return StreamEnd::Cancelled;
        const ReadAhead::Chunk& chunk = reader.next();
        // A chunk cut short by a file that failed sends what comes before that file.
        const StreamEnd written =
            chunk.data.empty() && chunk.end != StreamEnd::Sent ? StreamEnd::Sent : writeChunk(chunk, address);
        noteChanged(runs, chunk, int64_t(address - first) * kBlock);
        if (written != StreamEnd::Sent) return written;
        if (chunk.end != StreamEnd::Sent) {
            problem_ = chunk.problem;
            return chunk.end;
        }
        if (chunk.last) break;
        reader.release();
    }
    iso::expectRunEnd(runs.back(), (int64_t(address) - settings_.startLBA) * kBlock, kSource);
    return StreamEnd::Sent;
}

void ImageStream::expectPlaced(std::span<const iso::BlockRun> runs, int32_t address) const {
    int64_t at = (int64_t(address) - settings_.startLBA) * kBlock;
    for (const iso::BlockRun& run : runs) iso::expectRunEnd(run, at += run.bytes(), kSource);
}

// The runs that ended in the chunk and were sent whole, whose file's length was not its recorded size.
void ImageStream::noteChanged(std::span<const iso::BlockRun> runs, const ReadAhead::Chunk& chunk, int64_t sent) {
    for (const ReadAhead::RunEnd& e : chunk.ends)
        if (e.changed && e.end <= sent) changedFiles_.push_back(runs[e.run].localPath);
}

// A stop is seen between chunks and, since a chunk may hold many files, after
// each file that ends inside one: as when every file had chunks of its own, the
// file being written when the stop came goes out to the end of its chunk, and
// the files after it do not.
bool ImageStream::stopAfterFileEnd(const ReadAhead::Chunk& chunk, int32_t done) const {
    if (!settings_.cancel || !*settings_.cancel) return false;
    const int64_t reached = chunk.offset + done;
    return std::any_of(chunk.ends.begin(), chunk.ends.end(),
                       [&](const ReadAhead::RunEnd& e) { return e.end > chunk.offset && e.end <= reached; });
}

StreamEnd ImageStream::writeChunk(const ReadAhead::Chunk& chunk, int32_t& address) {
    const std::span<const uint8_t> data = chunk.data;
    const auto bytes = int32_t(data.size());
    const int32_t first = address;
    for (;;) {
        const int32_t done = (address - first) * kBlock;
        if (stopAfterFileEnd(chunk, done)) return StreamEnd::Cancelled;
        if (done + kWriteBytes > bytes) {
            // Fewer than 20 whole blocks remain: one command for the rest,
            // none of data when nothing remains.
            const int32_t blocks = (std::max(bytes - done, 0) + kBlock - 1) / kBlock;
            if (!writeBlocks(address, blocks, data.subspan(size_t(done), size_t(blocks) * kBlock)))
                return StreamEnd::WriteFailed;
            address += blocks;
            return StreamEnd::Sent;
        }
        if (!writeBlocks(address, kBlocksPerWrite, data.subspan(size_t(done), size_t(kWriteBytes))))
            return StreamEnd::WriteFailed;
        reportProgress(address);
        yieldToHost(settings_.yield);
        address += kBlocksPerWrite;
    }
}

// The one place a burn's data reaches the drive.
bool ImageStream::writeBlocks(int32_t address, int32_t blocks, std::span<const uint8_t> data) {
    lastReply_ =
        mmc::WriteBlocks(*settings_.drive, address, blocks, data, blocks * kBlock - 1, *settings_.clock, settings_.yield);
    if (!lastReply_) return false;
    if (settings_.sent) settings_.sent(address, data);
    return true;
}

void ImageStream::reportProgress(int32_t address) const {
    if (settings_.progress) settings_.progress(progressPercent(address, settings_.startLBA, settings_.totalSectors));
}

}  // namespace velmora::writer
