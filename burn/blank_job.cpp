/*
 * Makes a CD-RW empty again: it checks the disc, sends BLANK, polls the drive until the work ends,
 * then reads the disc once more to confirm the result. Failures leave run() through refused(),
 * which adds a number and text to the outcome built so far, so the medium and the earlier disc
 * state still reach the caller. The settings must hold a drive; a null clock means the real one.
 */
#include "burn/blank_job.h"

#include "burn/report.h"
#include "burn/shown_percent.h"
#include "info/cd_inf.h"
#include "info/media_names.h"
#include "mmc/blanking.h"
#include "mmc/device_control.h"
#include "mmc/media_kind.h"

namespace velmora::burn {

namespace {

// Longest a blank may take: a full blank of a 90-minute disc at 1x, and some.
constexpr int64_t kLongestBlankMs = 2LL * 60 * 60 * 1000;

BlankOutcome refused(BlankOutcome outcome, int32_t number, std::string why) {
    outcome.errorNumber = number;
    outcome.problem = std::move(why);
    return outcome;
}

}  // namespace

// Both conditions count: a complete disc with 1 session is an ordinary closed disc and gives
// false.
bool needsBlank(int32_t mediaStatus, int32_t sessions) { return mediaStatus == mmc::kStatusComplete && sessions == 0; }

BlankOutcome BlankJob::run() {
    BlankOutcome outcome;
    transport::Drive& drive = *settings_.drive;
    Clock& clock = settings_.clock ? *settings_.clock : realClock();
    const std::string name = "drive " + std::string(1, drive.letter());

    info::clsCDInf cd;
    // A tray left open (by the last burn's eject) is closed, as for a burn.
    if (!cd.GetInfo(drive, clock) && (!mmc::LoadMedium(drive) || !cd.GetInfo(drive, clock))) {
        outcome.medium = "no disc";
        return refused(outcome, kBurnErrInvalidMedium, name + " holds no disc, or its tray is open");
    }
    outcome.medium = info::mediaTypeName(cd.MediaType());
    outcome.discStateBefore = info::discStatusName(cd.MediaStatus());
    if (cd.MediaType() == mmc::kMediaCDR)
        return refused(outcome, kBurnErrInvalidMedium,
                       "the disc in " + name + " is a CD-R, which is written once and cannot be blanked; "
                       "use a blank CD-R, or a CD-RW");
    if (cd.MediaType() != mmc::kMediaCDRW)
        return refused(outcome, kBurnErrInvalidMedium,
                       name + " holds a " + outcome.medium + "; only a CD-RW can be blanked");

    const mmc::BlankType type = settings_.full ? mmc::BlankType::Full : mmc::BlankType::Minimal;
    // A refusal here leaves startedBlank false, which tells the caller that this job erased
    // nothing; later failures return with it true.
    if (const transport::Reply taken = mmc::Blank(drive, type); !taken)
        return refused(outcome, kBlankErrFailed, name + " refused to blank the CD-RW (BLANK: " + taken.describe() + ")");
    outcome.startedBlank = true;
    if (events_.started) events_.started();

    ShownPercent shown;
    // Only the sleeps are counted, not the time the commands take. At 500 ms a look, the limit of
    // 7,200,000 ms is passed after 14,401 sleeps. pollMs must be above zero for the limit to be
    // reached.
    for (int64_t waited = 0;; waited += settings_.pollMs) {
        if (stopWatching_)
            return refused(outcome, kBlankErrFailed,
                           name + " was left blanking on its own; if the disc then reads as needing a blank, "
                                  "blank it again");
        const mmc::BlankStatus status = mmc::PollBlank(drive);
        if (status.done) break;
        if (!status.inProgress)
            return refused(outcome, kBlankErrFailed,
                           name + " stopped blanking (TEST UNIT READY: " + status.reply.describe() +
                               "); the disc needs a blank before it can be written: blank it again");
        // The stop flag is read again because it may have been set during the poll. A drive that
        // gives no fraction is still watched, just without progress. The percent is cut, not
        // rounded: 0.379 shows as 37.
        if (status.fraction && events_.progress && !stopWatching_) {
            const int16_t percent = int16_t(*status.fraction * 100);
            if (shown.changes(percent)) events_.progress(percent);
        }
        if (waited > kLongestBlankMs)
            return refused(outcome, kBlankErrFailed,
                           name + " was still blanking after two hours; the disc needs a blank: blank it again");
        clock.sleepMs(settings_.pollMs);
    }
    if (events_.progress && shown.changes(100)) events_.progress(100);

    // The drive's word that it is done is not enough: success needs a fresh read that finds the
    // disc empty.
    if (!cd.GetInfo(drive, clock) || cd.MediaStatus() != mmc::kStatusEmpty)
        return refused(outcome, kBlankErrFailed,
                       name + " ended the blank, but the disc does not read as blank (it reads as " +
                           std::string(info::discStatusName(cd.MediaStatus())) + "); blank it again");
    outcome.blanked = true;
    return outcome;
}

}  // namespace velmora::burn
