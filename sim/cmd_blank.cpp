// BLANK (MMC-6 6.2) of a CD-RW, full or minimal, at the pace of the drive's write speed: a
// minimal blank rewrites what makes the disc read as blank (lead-in, PMA, the first pre-gap and a
// lead-out's worth), a full one the whole disc. The disc's records go at once and the disc is
// marked as unfinished until the time has passed, so that a drive that loses power, or a host
// killed in between (the drive goes with it here), leaves a disc that reads as needing a blank.
#include "sim/data_file.h"
#include "sim/drive.h"
#include "sim/faults.h"

namespace velmora::sim {

namespace {
// Lead-in, PMA, pre-gap and the first lead-out, in blocks: what a minimal blank rewrites.
constexpr int64_t kMinimalBlankBlocks = 6750 + 4500;
constexpr uint8_t kBlankFull = 0, kBlankMinimal = 1;
}  // namespace

Drive::Reply Drive::blank(const Command& c) {
    if (disc_.kind != MediumKind::CdRw) return check(5, 0x30, 0x06);
    const bool immed = c.cdb[1] & 0x10;
    const uint8_t type = c.cdb[1] & 0x07;
    if (type != kBlankFull && type != kBlankMinimal) return check(5, 0x24, 0x00);
    const int64_t ms = burnMs(type == kBlankFull ? disc_.atipLastLeadOut : kMinimalBlankBlocks);
    blankFails_ = false;
    for (FaultRule& rule : faults_)
        if (rule.kind == FaultKind::BlankInterrupted && consume(rule)) blankFails_ = true;
    disc_.sessions.clear();
    disc_.tracks.clear();
    disc_.openTrack.reset();
    disc_.finalized = false;
    disc_.blankUnfinished = true;
    buffer_.clear();
    data_->truncate(0);
    dirty_ = true;
    save();  // the disc is unfinished for every other process, and after this one is gone
    blankEndsMs_ = now() + (blankFails_ ? ms / 2 : ms);
    if (!immed) {
        waitMs(blankEndsMs_ - now());
        finishBlankIfDue();
        return blankFails_ ? check(6, 0x29, 0x00) : good();
    }
    startBusy(ms, {2, 0x04, 0x07});
    return good();
}

// The blank's time has passed: the disc is blank, or, when the blank was to fail, the drive
// comes back as after a power loss with the disc still unfinished.
void Drive::finishBlankIfDue() {
    if (blankEndsMs_ < 0 || now() < blankEndsMs_) return;
    blankEndsMs_ = -1;
    if (blankFails_) {
        blankFails_ = false;
        powerLoss();
        return;
    }
    disc_.blankUnfinished = false;
    dirty_ = true;
}

}  // namespace velmora::sim
