#include "burn/verify.h"

#include "mmc/device_control.h"
#include "mmc/reading.h"

namespace velmora::burn {

namespace {

// A 64-bit digest of a run of bytes (FNV-1a).
uint64_t digestOf(std::span<const uint8_t> data) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : data) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

std::string blockRange(int32_t first, int32_t blocks) {
    return "blocks " + std::to_string(first) + "-" + std::to_string(first + blocks - 1);
}

}  // namespace

void SentRecord::note(int32_t lba, std::span<const uint8_t> data) {
    runs_.push_back({lba, int32_t(data.size() / mmc::kUserDataBlock), digestOf(data)});
}

VerifyResult verifySent(transport::Drive& drive, const std::vector<SentRun>& runs, Clock& clock,
                        const HostYield& yield) {
    VerifyResult v;
    if (runs.empty()) {
        v.problem = "the last burn kept no record of what it sent (burn with the verify option)";
        return v;
    }
    // A disc ejected after the burn is taken in again.
    if (!mmc::TestUnitReadyWait(drive, clock)) (void)mmc::LoadMedium(drive);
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
        if (digestOf(buffer) != run.digest) {
            v.problem = blockRange(run.lba, run.blocks) + " read back differ from what was sent";
            return v;
        }
        v.blocks += run.blocks;
        yieldToHost(yield);
    }
    v.ok = true;
    return v;
}

}  // namespace velmora::burn
