// Blank: as Burn, it arms the one-shot timer and returns; the tick runs a blank job
// (burn/blank_job.h) on the burn job's thread where the host takes tasks from other
// threads (its events run on the host's thread, as a burn's do), inside the tick
// elsewhere. It raises BurnProgress as the drive reports its progress, then Finished,
// or Error with the reason.
#include "burn/blank_job.h"
#include "control/cvelmora.h"

namespace velmora::control {

namespace {
constexpr int32_t kBlankTimerIntervalMs = 1;
}  // namespace

Variant cVelmora::Blank(const std::string& sDrvID, bool bFull) {
    if (burnState_ != BurnState::Idle) {
        raiseError(kCannotPerform, "FunBlank:a burn or blank onto drive " + burnDrive_.substr(0, 1) +
                                       " is running; this Blank is ignored (blank after Finished or Error)");
        return {};
    }
    burnDrive_ = sDrvID;
    blankFull_ = bFull;
    blankArmed_ = true;
    burnState_ = BurnState::Armed;
    host_.armTimer(kBlankTimerIntervalMs, [this] { blankTick(); });
    return {};
}

void cVelmora::blankTick() {
    host_.disarmTimer();
    blankArmed_ = false;
    lastBlank_ = {};
    burn::BlankJob::Settings settings;
    try {
        settings.drive = driveOf(burnDrive_);
    } catch (...) {
        burnState_ = BurnState::Idle;
        handleFailure("FunBlank:");
        return;
    }
    settings.full = blankFull_;
    settings.clock = &clock_;
    burn::BlankJob::Events events;
    events.progress = [this, alive = alive_](int16_t percent) {
        if (!*alive) return;
        toHost([this, alive, percent] {
            if (*alive && sink_) sink_->BurnProgress(percent);
        });
    };
    auto job = std::make_shared<burn::BlankJob>(std::move(settings), std::move(events));
    runningBlank_ = job;
    burnState_ = BurnState::Burning;
    if (host_.takesTasksFromOtherThreads()) {
        auto outcome = std::make_shared<burn::BlankOutcome>();
        jobThread_.start([job, outcome] { *outcome = job->run(); }, [this, outcome] { endBlank(*outcome); });
        return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const burn::BlankOutcome outcome = job->run();
    if (*alive) endBlank(outcome);
}

void cVelmora::endBlank(const burn::BlankOutcome& outcome) {
    jobThread_.stop();
    runningBlank_.reset();
    burnState_ = BurnState::Idle;
    lastBlank_ = outcome;
    lastProblem_ = outcome.problem;
    if (!outcome.blanked) {
        raiseError(outcome.errorNumber, outcome.problem);
        return;
    }
    if (sink_) sink_->Finished();
}

}  // namespace velmora::control
