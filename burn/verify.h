// The reading back of a burn: a digest of what each WRITE(10) carried, kept
// while the burn sends, and the track read back with READ(10) run by run and
// compared with it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "burn/report.h"
#include "common/clock.h"
#include "common/host_yield.h"
#include "transport/drive.h"

namespace velmora::burn {

// One write command of a burn: where it went and a digest of its data.
struct SentRun {
    int32_t lba = 0;
    int32_t blocks = 0;
    uint64_t digest = 0;
};

// The record of a burn's writes, noted as each one succeeds.
class SentRecord {
public:
    void note(int32_t lba, std::span<const uint8_t> data);
    const std::vector<SentRun>& runs() const { return runs_; }

private:
    std::vector<SentRun> runs_;
};

// Where a local file's data lies on the disc.
struct FileOnDisc {
    std::string path;
    int32_t firstBlock = 0;  // on the disc
    int64_t dataBytes = 0;   // the size it was recorded with
};

// Reads back every run of `runs` from the disc in `drive` (taking a disc the burn ejected in
// again) and compares it with what was sent, and the data of each of `files` with the local
// file as it is now: a file that changed after it was read for the burn fails the verify too.
// `yield` runs between runs.
VerifyResult verifySent(transport::Drive& drive, const std::vector<SentRun>& runs, Clock& clock,
                        const HostYield& yield = {}, const std::vector<FileOnDisc>& files = {});

}  // namespace velmora::burn
