// verifyLastBurn: the last burn's track read back with READ(10), run by run,
// and compared with the digest of what each write command sent.
#include <vector>

#include "control/cvelmora.h"
#include "control/digest.h"
#include "drives/manager.h"
#include "mmc/device_control.h"
#include "mmc/reading.h"
#include "transport/cdrom.h"
#include "transport/sense.h"

namespace velmora::control {

namespace {

// The range is inclusive, hence the -1: first 100 with 16 blocks gives "blocks 100-115". A count
// of 0 would print an end before its start, so verifyLastBurn skips empty runs first.
std::string blockRange(int32_t first, int32_t blocks) {
    return "blocks " + std::to_string(first) + "-" + std::to_string(first + blocks - 1);
}

// Reads the sense the shared transport holds now, so call it right after the failing command,
// before another is sent.
std::string driveSense() {
    const transport::cCDROM& t = transport::sharedCDROM();
    if (t.LastSK() == 0) return "no answer from the drive";
    return transport::Sense(uint8_t(t.LastSK()), uint8_t(t.LastASC()), uint8_t(t.LastASCQ())).describe();
}

}  // namespace

VerifyResult cVelmora::verifyLastBurn(const std::string& sDrvID) {
    VerifyResult v;
    if (sent_.empty()) {
        v.problem = "the last burn kept no record of what it sent (burn with the verify option)";
        return v;
    }
    const std::string id = driveId(sDrvID);
    // A disc ejected after the burn is taken in again.
    if (!mmc::TestUnitReadyWait(id, clock_)) (void)manager_.LoadDrive(id);
    // This second wait decides; the result of LoadDrive is dropped.
    if (!mmc::TestUnitReadyWait(id, clock_)) {
        v.problem = "drive " + sDrvID.substr(0, 1) + " is not ready: " + driveSense();
        return v;
    }
    std::vector<uint8_t> buffer;
    for (const SentRun& run : sent_) {
        if (run.blocks == 0) continue;
        // The digest covers the whole buffer, so its size must match the run exactly; a shorter
        // last run must not keep bytes of the one before.
        buffer.assign(size_t(run.blocks) * mmc::kUserDataBlock, 0);
        if (!mmc::ReadBlocks(id, run.lba, run.blocks, buffer)) {
            v.problem = "reading " + blockRange(run.lba, run.blocks) + " failed: " + driveSense();
            return v;
        }
        if (digestOf(buffer) != run.digest) {
            v.problem = blockRange(run.lba, run.blocks) + " read back differ from what was sent";
            return v;
        }
        // Counted after the comparison, so on a failure blocks holds what matched before the
        // failing run.
        v.blocks += run.blocks;
        host_.yield();
    }
    v.ok = true;
    return v;
}

}  // namespace velmora::control
