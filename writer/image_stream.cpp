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

int16_t progressPercent(int32_t address, int32_t startLBA, int32_t totalSectors) {
    const double share = double(int64_t(address) - startLBA) / double(totalSectors) * 100.0;
    return int16_t(std::nearbyint(share));  // the default rounding mode rounds halves to even
}

ImageStream::ImageStream(Settings settings) : settings_(std::move(settings)) {
    if (!settings_.open) settings_.open = transport::platform::openForReading;
    if (!settings_.clock) settings_.clock = &realClock();
    for (Chunk& c : chunks_) c.buffer.assign(size_t(kReadBufferSize), 0);
}

StreamEnd ImageStream::send(std::span<const iso::BlockRun> runs, int32_t& address) {
    problem_.clear();
    for (const iso::BlockRun& run : runs) {
        const StreamEnd end = sendRun(run, address);
        if (changed_) changedFiles_.push_back(run.localPath);
        if (end != StreamEnd::Sent) return end;
        iso::expectRunEnd(run, (int64_t(address) - settings_.startLBA) * kBlock, kSource);
    }
    return StreamEnd::Sent;
}

StreamEnd ImageStream::sendRun(const iso::BlockRun& run, int32_t& address) {
    StreamEnd end = open(run);
    Chunk* current = &chunks_[0];
    Chunk* next = &chunks_[1];
    if (end == StreamEnd::Sent) {
        startRead(*current, run, 0);
        if (!finishRead(*current)) end = StreamEnd::ReadFailed;
    }
    while (end == StreamEnd::Sent) {
        if (settings_.cancel && *settings_.cancel) {
            end = StreamEnd::Cancelled;
            break;
        }
        const bool last = current->last;
        if (!last) startRead(*next, run, current->offset + kReadBufferSize);
        const bool written = writeChunk(*current, address);
        // The read in flight ends before anything else happens to its buffer.
        const bool read = last || finishRead(*next);
        if (!written) end = StreamEnd::WriteFailed;
        else if (last) break;
        else if (!read) end = StreamEnd::ReadFailed;
        std::swap(current, next);
    }
    if (end == StreamEnd::Sent && file_ && file_->length() != run.dataBytes) changed_ = true;
    file_.reset();
    return end;
}

// A run of held bytes needs no file; a local file must open and be measurable.
StreamEnd ImageStream::open(const iso::BlockRun& run) {
    changed_ = false;
    if (run.held) return StreamEnd::Sent;
    transport::platform::OpenedFile opened = settings_.open(run.localPath);
    if (!opened.file) {
        problem_ = opened.problem;
        return StreamEnd::OpenFailed;
    }
    file_ = std::move(opened.file);
    const int64_t length = file_->length();
    if (length < 0) {
        problem_ = file_->problem();
        return StreamEnd::ReadFailed;
    }
    if (length != run.dataBytes) changed_ = true;
    return StreamEnd::Sent;
}

void ImageStream::startRead(Chunk& chunk, const iso::BlockRun& run, int64_t offset) {
    const int64_t bytes = std::min<int64_t>(run.bytes() - offset, kReadBufferSize);
    chunk.run = &run;
    chunk.file = run.held ? nullptr : file_.get();
    chunk.offset = offset;
    chunk.data = std::span(chunk.buffer).first(size_t(bytes));
    chunk.wanted = int32_t(run.dataIn(offset, bytes));
    chunk.last = offset + kReadBufferSize >= run.bytes();
    const auto into = std::span(chunk.buffer).first(size_t(chunk.wanted));
    if (run.held) std::memcpy(into.data(), run.held->data() + offset, into.size());
    else if (!into.empty()) reader_.start(*chunk.file, offset, into);
}

bool ImageStream::finishRead(Chunk& chunk) {
    size_t got = chunk.file ? 0 : size_t(chunk.wanted);
    if (chunk.file && chunk.wanted > 0) {
        std::optional<size_t> read = reader_.wait();
        if (!read) {
            problem_ = chunk.file->problem();
            return false;
        }
        got = *read;
        // A file that became shorter is filled up to its recorded size.
        if (got < size_t(chunk.wanted)) changed_ = true;
    }
    iso::completeRun(*chunk.run, chunk.offset, std::span(chunk.buffer).first(chunk.data.size()), got);
    return true;
}

bool ImageStream::writeChunk(const Chunk& chunk, int32_t& address) {
    const auto bytes = int32_t(chunk.data.size());
    const int32_t first = address;
    for (;;) {
        const int32_t done = (address - first) * kBlock;
        if (done + kWriteBytes > bytes) {
            // Fewer than 20 whole blocks remain: one command for the rest,
            // none of data when nothing remains.
            const int32_t blocks = (std::max(bytes - done, 0) + kBlock - 1) / kBlock;
            if (!writeBlocks(address, blocks, chunk.data.subspan(size_t(done), size_t(blocks) * kBlock))) return false;
            address += blocks;
            return true;
        }
        if (!writeBlocks(address, kBlocksPerWrite, chunk.data.subspan(size_t(done), size_t(kWriteBytes)))) return false;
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
