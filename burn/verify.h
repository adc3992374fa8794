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

// Reads back every run of `runs` from the disc in `drive` (taking a disc the burn ejected in
// again) and compares; `yield` runs between runs.
VerifyResult verifySent(transport::Drive& drive, const std::vector<SentRun>& runs, Clock& clock,
                        const HostYield& yield = {});

}  // namespace velmora::burn
