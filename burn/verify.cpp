/*
 * Checks a finished burn by reading its runs back from the disc, first against the digests noted
 * while sending, then against the local files. SentRecord gathers one entry per noted write, and
 * verifySent walks those entries in the order they were noted, handing the bytes it read to
 * FileComparison. That class keeps its place in the file list between runs, so runs and files must
 * both come in rising block order. The first failure ends the check with its reason in `problem`,
 * and `ok` is set only after the last run has passed.
 */
#include "burn/verify.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "mmc/device_control.h"
#include "mmc/reading.h"
#include "transport/platform/stream_files.h"

namespace velmora::burn {

namespace {

// A 64-bit digest of a run of bytes (FNV-1a).
uint64_t digestOf(std::span<const uint8_t> data) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

std::string blockRange(int32_t first, int32_t blocks) {
    // The range includes its last block: first 100 with 32 blocks gives "blocks 100-131".
    return "blocks " + std::to_string(first) + "-" + std::to_string(first + blocks - 1);
}

constexpr int64_t kBlock = mmc::kUserDataBlock;

// Compares the local files' data that lies in `data` (blocks from `lba` on) with the files as
// they are now; the first difference, naming the file, or empty. `next` is the first file not
// yet done with: the runs come in disc order, as the files do.
class FileComparison {
public:
    explicit FileComparison(const std::vector<FileOnDisc>& files) : files_(files) {}

    std::string compare(int32_t lba, std::span<const uint8_t> data) {
        const int64_t from = int64_t(lba) * kBlock, to = from + int64_t(data.size());
        for (size_t i = next_; i < files_.size(); ++i) {
            const FileOnDisc& f = files_[i];
            const int64_t start = int64_t(f.firstBlock) * kBlock, end = start + f.dataBytes;
            // Files are sorted by first block, so none after this one can reach into the run
            // either.
            if (start >= to) break;
            if (end <= from) {
                // The start moves on only past files that end before this run. A file reaching
                // beyond the run stays at `next_` and is taken up again by the next one.
                if (i == next_) ++next_;
                continue;
            }
            // Only the overlap is compared. For a run of blocks 100-131 and a file starting at
            // block 120, it begins 20 blocks into `data` and ends at the file's last byte or at
            // the end of block 131, whichever comes first, so padding after the file's data is
            // left out.
            if (std::string why = compareOne(f, std::max(from, start), std::min(to, end), from, data); !why.empty())
                return why;
        }
        return {};
    }

private:
    std::string compareOne(const FileOnDisc& f, int64_t at, int64_t until, int64_t from, std::span<const uint8_t> data) {
        // A file spread over several runs is opened and measured once, at its first overlap; later
        // runs go on with the same handle.
        if (open_ != &f) {
            transport::platform::OpenedFile opened = transport::platform::openForReading(f.path);
            if (!opened.file) return opened.problem;
            file_ = std::move(opened.file);
            open_ = &f;
            // The byte comparison stops at the recorded size, so without this check a file that
            // has since grown would still match.
            if (file_->length() != f.dataBytes)
                return f.path + " is no longer as it was burnt: " + std::to_string(file_->length()) + " bytes, recorded " +
                       std::to_string(f.dataBytes);
        }
        const int64_t offset = at - int64_t(f.firstBlock) * kBlock;
        buffer_.resize(size_t(until - at));
        const std::optional<size_t> got = file_->readAt(offset, buffer_);
        if (!got) return file_->problem();
        // A short read counts as a difference, and testing it first keeps memcmp from comparing
        // bytes that were never read.
        if (*got != buffer_.size() || std::memcmp(buffer_.data(), data.data() + (at - from), buffer_.size()) != 0)
            return f.path + " differs from what the disc holds of it (byte " + std::to_string(offset) + " on)";
        return {};
    }

    const std::vector<FileOnDisc>& files_;
    size_t next_ = 0;
    // Points into `files_` and is compared by address, so the caller's list must stay alive and
    // unchanged during the comparison.
    const FileOnDisc* open_ = nullptr;
    std::unique_ptr<transport::platform::ReadableFile> file_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

void SentRecord::note(int32_t lba, std::span<const uint8_t> data) {
    // `data` must be whole blocks: the read-back digests exactly `blocks` blocks, and a partial
    // one would be in this digest but not in that.
    runs_.push_back({lba, int32_t(data.size() / mmc::kUserDataBlock), digestOf(data)});
}

VerifyResult verifySent(transport::Drive& drive, const std::vector<SentRun>& runs, Clock& clock,
                        const HostYield& yield, const std::vector<FileOnDisc>& files) {
    FileComparison local(files);
    VerifyResult v;
    if (runs.empty()) {
        v.problem = "the last burn kept no record of what it sent (burn with the verify option)";
        return v;
    }
    // A disc ejected after the burn is taken in again.
    if (!mmc::TestUnitReadyWait(drive, clock)) (void)mmc::LoadMedium(drive);
    // This second wait decides, so the result of the load can be ignored above.
    if (const transport::Reply ready = mmc::TestUnitReadyWait(drive, clock); !ready) {
        v.problem = "drive " + std::string(1, drive.letter()) + " is not ready: " + ready.describe();
        return v;
    }
    std::vector<uint8_t> buffer;
    for (const SentRun& run : runs) {
        if (run.blocks == 0) continue;
        buffer.assign(size_t(run.blocks) * mmc::kUserDataBlock, 0);
        if (const transport::Reply read = mmc::ReadBlocks(drive, run.lba, run.blocks, buffer); !read) {
            v.problem = "reading " + blockRange(run.lba, run.blocks) + " failed: " + read.describe();
            return v;
        }
        // Checked before the local files, so that a difference found there points to the file
        // having changed and not to a bad read of the disc.
        if (digestOf(buffer) != run.digest) {
            v.problem = blockRange(run.lba, run.blocks) + " read back differ from what was sent";
            return v;
        }
        if (std::string why = local.compare(run.lba, buffer); !why.empty()) {
            v.problem = why;
            return v;
        }
        // Counts runs that passed both comparisons; after a failure it tells how far the check
        // got.
        v.blocks += run.blocks;
        yieldToHost(yield);
    }
    v.ok = true;
    return v;
}

}  // namespace velmora::burn
