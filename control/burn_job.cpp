// The burn: Burn records drive and speed and arms the one-shot timer; its tick
// hands the burn job (burn/job.h) the drive, the file list and the writer, and
// runs it. Where the host takes tasks from other threads (the event loop of
// control/event_loop.h, the COM object's message window) the job runs on a
// thread of its own and each of its events is run on the host's thread before
// the job goes on; elsewhere (a host that cannot take them) the job runs
// inside the tick and yields to the host's loop as it goes. Either way the job's end is handled
// on the host's thread: its report, and its result code as an Error event.
#include <array>
#include <span>

#include "burn/job.h"
#include "common/failure.h"
#include "control/caught.h"
#include "control/cvelmora.h"
#include "iso/iso9660_writer.h"
#include "writer/data_writer.h"

namespace velmora::control {

namespace {

constexpr int32_t kTimerIntervalMs = 1;

constexpr const char* kTextCancelledBeforeStart = "the burn was cancelled before it started";
constexpr const char* kTextStoppedBeforeWriting = "The burn was stopped before anything was written";
constexpr const char* kTextBlankCalledOff = "The blank was called off before it started: the disc is as it was";
// Identifiers a burn writes when the host set none.
constexpr const char* kDefaultVolumeID = "NEW_VOLUME";
constexpr const char* kDefaultSystemID = "Win32";
constexpr const char* kDefaultAppID = "Quillon";

struct ResultEvent {
    int32_t number;
    const char* text;
};

// The writer's result codes 0-9 and the Error event each raises; other codes raise none.
// A burn that could not read where its track starts (9) ends as silently as a success
// would otherwise: it raises the one number no other message uses.
constexpr std::array<ResultEvent, 10> kResultEvents{{
    {kBurnErrWriteParameters, "Invalid write parameters mode page"},
    {kBurnErrWrite, "Write error"},
    {kBurnErrFileAccess, "File access error"},
    {kBurnErrClosingTrack, "Closing track failed"},
    {kBurnErrClosingSession, "Closing session failed"},
    {kBurnErrSynchronizing, "Synchronizing cache failed"},
    {kBurnErrInvalidMedium, "Invalid medium"},
    {kBurnErrDiscNotEmpty, "Disk isn't empty"},
    {kBurnErrImage, "ISO creation failed"},
    {kBurnErrTrackInfo, "Reading the track information failed"},
}};

// A stop before the first block: the one end that is neither success nor failure, told as an
// Error of its own so that a host that waits for Finished or Error learns of it.
constexpr ResultEvent kStoppedEvent{kBurnErrStoppedBeforeWriting, kTextStoppedBeforeWriting};

// Compared as an unsigned number: negative codes raise no event either.
const ResultEvent* resultEvent(int32_t code) {
    if (code == writer::kResultStoppedBeforeWriting) return &kStoppedEvent;
    const uint32_t index = uint32_t(code);
    return index < kResultEvents.size() ? &kResultEvents[index] : nullptr;
}

// The Error event of a burn its plan refused: the text of the writer's result of the same kind,
// or, for the refusals only a plan makes, a text with the reason.
std::string refusalText(const BurnPlan& plan) {
    for (const ResultEvent& event : kResultEvents)
        if (event.number == plan.refusalNumber) return event.text;
    if (plan.refusalNumber == kBurnErrNoRoom) return "The files do not fit on the disc: " + plan.refusal;
    return "There are no files to burn";
}

}  // namespace

Variant cVelmora::Cancel() {
    requireWriter("Cancel").bCancel = true;
    // The running burn, also when an Init from one of its events made a new writer.
    if (runningJob_) runningJob_->cancel();
    if (burnState_ == BurnState::Armed && blankArmed_) {
        // A blank called off before its tick: nothing was sent.
        host_.disarmTimer();
        burnState_ = BurnState::Idle;
        blankArmed_ = false;
        lastProblem_ = kTextBlankCalledOff;
        raiseError(kStoppedEvent.number, kTextBlankCalledOff);
    } else if (burnState_ == BurnState::Armed) {
        host_.disarmTimer();
        burnState_ = BurnState::Idle;
        lastBurn_ = {};
        lastBurn_.problem = kTextCancelledBeforeStart;
        lastBurn_.stoppedBeforeWriting = true;
        raiseError(kStoppedEvent.number, kStoppedEvent.text);
    }
    return {};
}

Variant cVelmora::Burn(const std::string& sDrvID, int32_t lSpeed) {
    // The running job reads the drive and speed fields: they stay as they are.
    if (burnState_ == BurnState::Burning || blankArmed_) {
        raiseError(kCannotPerform, std::string("FunBurn:a ") + (runningBlank_ || blankArmed_ ? "blank" : "burn") + " onto drive " + burnDrive_.substr(0, 1) +
                                       " is running; this Burn is ignored (burn again after Finished or Error)");
        return {};
    }
    burnDrive_ = sDrvID;
    burnSpeed_ = lSpeed;
    // Armed again while armed, the job still runs once, with the latest drive and speed.
    host_.armTimer(kTimerIntervalMs, [this] { burnTick(); });
    if (burnState_ == BurnState::Idle) burnState_ = BurnState::Armed;
    return {};
}

void cVelmora::completeIdentifiers(iso::clsISO9660Writer& image) {
    if (image.VolumeID().empty()) image.setVolumeID(kDefaultVolumeID);
    if (image.PublisherID().empty()) image.setPublisherID(defaultPublisherID_);
    if (image.SystemID().empty()) image.setSystemID(kDefaultSystemID);
    if (image.AppID().empty()) image.setAppID(kDefaultAppID);
}

// Once the host may have run (an event, a yield), the control may be gone: `alive` says.
void cVelmora::burnTick() {
    host_.disarmTimer();
    burnState_ = BurnState::Burning;
    jobWriting_ = false;
    lastBurn_ = {};
    sent_.clear();
    const std::shared_ptr<bool> alive = alive_;
    try {
        std::shared_ptr<burn::BurnJob> job = prepareJob();
        runningJob_ = job;
        if (host_.takesTasksFromOtherThreads()) {
            auto outcome = std::make_shared<std::optional<burn::BurnJob::Outcome>>();
            auto failure = std::make_shared<std::exception_ptr>();
            jobThread_.start(
                [job, outcome, failure] {
                    try {
                        *outcome = job->run();
                    } catch (...) {
                        *failure = std::current_exception();
                    }
                },
                [this, outcome, failure] { endJob(*outcome, *failure); });
            return;
        }
        const burn::BurnJob::Outcome outcome = job->run();
        if (*alive) endJob(outcome, nullptr);
    } catch (...) {
        // A failure inside the job (no Init yet, a file that cannot be measured) reaches
        // the host as an Error event: the tick runs in the host's loop, which cannot take it.
        if (!*alive) return;
        runningJob_.reset();
        handleFailure("FunBurn:");
        burnState_ = BurnState::Idle;
    }
}

// The job's own hold on what it burns: an Init from an event handler makes new ones.
std::shared_ptr<burn::BurnJob> cVelmora::prepareJob() {
    requireWriter("Burn");
    requireBuilder("Burn");
    burn::BurnJob::Settings settings;
    settings.writer = cDataCD_;
    settings.image = image_;
    settings.speed = burnSpeed_;
    settings.clock = &clock_;
    // The writer addresses the drive by its identifier, which under pass-through is
    // the letter itself and under ASPI the drive's adapter and target.
    settings.drive = driveOf(burnDrive_);

    iso::clsISO9660Writer& image = *image_;
    completeIdentifiers(image);
    applyNameOptions(image);
    writer::clsCDDataWriter& cd = *cDataCD_;
    cd.NextSessionAllowed(!burnOptions_.closeDisc);
    cd.OnTheFly(!burnOptions_.wholeImage);
    cd.KeepImageAt(burnOptions_.keepImageAt);
    cd.TestMode(burnOptions_.testMode);
    relayWriterEvents(cd);
    settings.verify = burnOptions_.verify;
    settings.importEarlier = burnOptions_.importEarlier;
    settings.imageFile = burnOptions_.imageFile;

    burn::BurnJob::Events events;
    events.planned = [this, alive = alive_](const BurnPlan& plan) {
        if (!*alive) return;
        toHost([this, alive, plan] {
            if (*alive && sink_) sink_->BurnPlanned(plan);
        });
    };
    events.error = [this, alive = alive_](int32_t number, const std::string& text) {
        if (!*alive) return;
        toHost([this, alive, number, text] {
            if (*alive) raiseError(number, text);
        });
    };
    return std::make_shared<burn::BurnJob>(std::move(settings), std::move(events));
}

void cVelmora::toHost(std::function<void()> task) {
    if (std::this_thread::get_id() != hostThread_) {
        (void)jobThread_.onHost(std::move(task));
        return;
    }
    task();
}

void cVelmora::endJob(const std::optional<burn::BurnJob::Outcome>& outcome, const std::exception_ptr& failure) {
    reportJob(outcome, failure);
    lastProblem_ = problemOf(lastBurn_);
}

// LastBurnProblem's text: the report's problem, the drive's answer, and what a stop left out.
std::string cVelmora::problemOf(const BurnReport& report) {
    std::string text = report.problem;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    if (!report.driveAnswer.empty()) add("the drive answered " + report.driveAnswer);
    if (report.stopped && !report.unsentFiles.empty())
        add("the burn was stopped: " + std::to_string(report.unsentFiles.size()) +
            " files are not on the disc whole, the first " + report.unsentFiles.front());
    return text;
}

void cVelmora::reportJob(const std::optional<burn::BurnJob::Outcome>& outcome, const std::exception_ptr& failure) {
    jobThread_.stop();
    const std::shared_ptr<burn::BurnJob> job = std::move(runningJob_);
    burnState_ = BurnState::Idle;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (...) {
            handleFailure("FunBurn:");
        }
        return;
    }
    if (!outcome) return;
    lastBurn_.plan = outcome->plan;
    switch (outcome->end) {
    case burn::BurnJob::End::Refused:
        lastBurn_.problem = outcome->plan.refusal;
        lastBurn_.missingFiles = outcome->plan.missingFiles;
        raiseError(outcome->plan.refusalNumber, refusalText(outcome->plan));
        return;
    case burn::BurnJob::End::Cancelled:
        lastBurn_.problem = kTextCancelledBeforeStart;
        lastBurn_.stoppedBeforeWriting = true;
        raiseError(kStoppedEvent.number, kStoppedEvent.text);
        return;
    case burn::BurnJob::End::Written:
        sent_ = job->sent();
        lastBurn_.verified = outcome->verified;
        reportBurn(job->writer(), outcome->result);
        lastBurn_.stoppedBeforeWriting = outcome->result == writer::kResultStoppedBeforeWriting;
        if (const ResultEvent* event = resultEvent(outcome->result)) raiseError(event->number, event->text);

        return;
    }
}

void cVelmora::reportBurn(const writer::clsCDDataWriter& cd, int32_t result) {
    lastBurn_.result = result;
    lastBurn_.problem = cd.LastProblem();
    lastBurn_.changedFiles = cd.ChangedFiles();
    lastBurn_.startBlock = cd.StartLBA();
    lastBurn_.blocks = cd.TotalSectors();
    lastBurn_.imagePath = cd.ImagePath();
    lastBurn_.stopped = cd.Stopped();
    lastBurn_.sentFiles = cd.SentFiles();
    lastBurn_.unsentFiles = cd.UnsentFiles();
    if (const writer::FailedCommand& failed = cd.LastFailedCommand(); !failed.command.empty())
        lastBurn_.driveAnswer = failed.describe();
}

}  // namespace velmora::control
