#include "writer/image_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mmc/writing.h"

namespace velmora::writer {

namespace {

constexpr int32_t kBlock = mmc::kBlockSize;
constexpr int32_t kWriteBytes = kBlocksPerWrite * kBlock;

int64_t roundUpToBlocks(int64_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock; }

}  // namespace

int16_t progressPercent(int32_t address, int32_t startLBA, int32_t totalSectors) {
    const double share = double(int64_t(address) - startLBA) / double(totalSectors) * 100.0;
    return int16_t(std::nearbyint(share));  // the default rounding mode rounds halves to even
}

ImageStream::ImageStream(Settings settings) : settings_(std::move(settings)) {
    if (!settings_.open) settings_.open = transport::platform::openForReading;
    if (!settings_.clock) settings_.clock = &realClock();
    for (Chunk& c : chunks_) c.buffer.assign(size_t(kReadBufferSize), 0);
}

StreamEnd ImageStream::send(const StreamSource& source, int32_t& address) {
    problem_.clear();
    changed_ = false;
    transport::platform::OpenedFile opened = settings_.open(source.path);
    if (!opened.file) {
        problem_ = opened.problem;
        return StreamEnd::OpenFailed;
    }
    file_ = std::move(opened.file);
    const int64_t length = file_->length();
    checkLength_ = source.recordedBytes.has_value();
    dataBytes_ = source.recordedBytes.value_or(length);
    if (dataBytes_ < 0) {
        problem_ = file_->problem();
        file_.reset();
        return StreamEnd::ReadFailed;
    }
    if (checkLength_ && length != dataBytes_) changed_ = true;
    // An empty file still takes one block.
    paddedBytes_ = dataBytes_ == 0 ? kBlock : roundUpToBlocks(dataBytes_);

    StreamEnd end = StreamEnd::Sent;
    Chunk* current = &chunks_[0];
    Chunk* next = &chunks_[1];
    startRead(*current, 0);
    if (!finishRead(*current)) end = StreamEnd::ReadFailed;
    while (end == StreamEnd::Sent) {
        if (settings_.cancel && *settings_.cancel) {
            end = StreamEnd::Cancelled;
            break;
        }
        const bool last = current->last;
        if (!last) startRead(*next, current->offset + kReadBufferSize);
        const bool written = writeChunk(*current, address);
        // The read in flight ends before anything else happens to its buffer.
        const bool read = last || finishRead(*next);
        if (!written) end = StreamEnd::WriteFailed;
        else if (last) break;
        else if (!read) end = StreamEnd::ReadFailed;
        std::swap(current, next);
    }
    if (end == StreamEnd::Sent && checkLength_ && file_->length() != dataBytes_) changed_ = true;
    file_.reset();
    return end;
}

void ImageStream::startRead(Chunk& chunk, int64_t offset) {
    chunk.offset = offset;
    chunk.wanted = int32_t(std::clamp<int64_t>(dataBytes_ - offset, 0, kReadBufferSize));
    chunk.bytes = dataBytes_ == 0 ? kBlock : chunk.wanted;
    chunk.last = offset + kReadBufferSize >= paddedBytes_;
    if (chunk.wanted > 0) reader_.start(*file_, offset, std::span(chunk.buffer).first(size_t(chunk.wanted)));
}

bool ImageStream::finishRead(Chunk& chunk) {
    size_t got = 0;
    if (chunk.wanted > 0) {
        std::optional<size_t> read = reader_.wait();
        if (!read) {
            problem_ = file_->problem();
            return false;
        }
        got = *read;
        // A file that became shorter is filled up to its recorded size.
        if (got < size_t(chunk.wanted)) changed_ = true;
    }
    // Zeros from the end of the data to the end of its last block.
    const size_t end = size_t(roundUpToBlocks(chunk.bytes));
    std::memset(chunk.buffer.data() + got, 0, end - got);
    return true;
}

bool ImageStream::writeChunk(const Chunk& chunk, int32_t& address) {
    const int32_t first = address;
    transport::Drive& drive = *settings_.drive;
    for (;;) {
        const int32_t done = (address - first) * kBlock;
        if (done + kWriteBytes > chunk.bytes) {
            // Fewer than 20 whole blocks remain: one command for the rest,
            // none of data when nothing remains.
            const int32_t blocks = (std::max(chunk.bytes - done, 0) + kBlock - 1) / kBlock;
            const auto data = std::span<const uint8_t>(chunk.buffer).subspan(size_t(done), size_t(blocks) * kBlock);
            lastReply_ =
                mmc::WriteBlocks(drive, address, blocks, data, blocks * kBlock - 1, *settings_.clock, settings_.yield);
            if (!lastReply_) return false;
            if (settings_.sent) settings_.sent(address, data);
            address += blocks;
            return true;
        }
        const auto data = std::span<const uint8_t>(chunk.buffer).subspan(size_t(done), size_t(kWriteBytes));
        lastReply_ =
            mmc::WriteBlocks(drive, address, kBlocksPerWrite, data, kWriteBytes - 1, *settings_.clock, settings_.yield);
        if (!lastReply_) return false;
        if (settings_.sent) settings_.sent(address, data);
        reportProgress(address);
        yieldToHost(settings_.yield);
        address += kBlocksPerWrite;
    }
}

void ImageStream::reportProgress(int32_t address) const {
    if (settings_.progress) settings_.progress(progressPercent(address, settings_.startLBA, settings_.totalSectors));
}

}  // namespace velmora::writer
