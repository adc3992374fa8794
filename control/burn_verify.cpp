// verifyLastBurn: the last burn's track read back with READ(10), run by run,
// and compared with the digest of what each write command sent.
#include <vector>

#include "control/cvelmora.h"
#include "control/digest.h"
#include "drives/manager.h"
#include "mmc/device_control.h"
#include "mmc/reading.h"

namespace velmora::control {

namespace {

std::string blockRange(int32_t first, int32_t blocks) {
    return "blocks " + std::to_string(first) + "-" + std::to_string(first + blocks - 1);
}

}  // namespace

VerifyResult cVelmora::verifyLastBurn(const std::string& sDrvID) {
    VerifyResult v;
    if (sent_.empty()) {
        v.problem = "the last burn kept no record of what it sent (burn with the verify option)";
        return v;
    }
    const std::shared_ptr<transport::Drive> drive = driveOf(sDrvID);
    // A disc ejected after the burn is taken in again.
    if (!mmc::TestUnitReadyWait(*drive, clock_)) (void)mmc::LoadMedium(*drive);
    if (const transport::Reply ready = mmc::TestUnitReadyWait(*drive, clock_); !ready) {
        v.problem = "drive " + sDrvID.substr(0, 1) + " is not ready: " + ready.describe();
        return v;
    }
    std::vector<uint8_t> buffer;
    for (const SentRun& run : sent_) {
        if (run.blocks == 0) continue;
        buffer.assign(size_t(run.blocks) * mmc::kUserDataBlock, 0);
        if (const transport::Reply read = mmc::ReadBlocks(*drive, run.lba, run.blocks, buffer); !read) {
            v.problem = "reading " + blockRange(run.lba, run.blocks) + " failed: " + read.describe();
            return v;
        }
        if (digestOf(buffer) != run.digest) {
            v.problem = blockRange(run.lba, run.blocks) + " read back differ from what was sent";
            return v;
        }
        v.blocks += run.blocks;
        host_.yield();
    }
    v.ok = true;
    return v;
}

}  // namespace velmora::control
