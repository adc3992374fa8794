// The burn: Burn records drive and speed and arms the one-shot timer; its tick
// runs the job to the end: default identifiers, the writer's options, the write
// speed, the writer itself, and its result code turned into an Error event.
#include <array>
#include <span>

#include "common/failure.h"
#include "control/caught.h"
#include "control/cvelmora.h"
#include "control/digest.h"
#include "iso/iso9660_writer.h"
#include "transport/sense.h"
#include "writer/data_writer.h"

namespace velmora::control {

namespace {

constexpr int32_t kTimerIntervalMs = 1;
constexpr int32_t kHighestSpeed = 65535;

constexpr const char* kTextSpeedNotSet = "Error set the writing speed.";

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

// Compared as an unsigned number: negative codes raise no event either.
const ResultEvent* resultEvent(int32_t code) {
    const uint32_t index = uint32_t(code);
    return index < kResultEvents.size() ? &kResultEvents[index] : nullptr;
}

}  // namespace

Variant cVelmora::Cancel() {
    requireWriter("Cancel").bCancel = true;
    // The running burn's writer, also when an Init from one of its events made a new one.
    if (runningWriter_) runningWriter_->bCancel = true;
    if (burnState_ == BurnState::Armed) {
        host_.disarmTimer();
        burnState_ = BurnState::Idle;
        lastBurn_ = {};
        lastBurn_.problem = "the burn was cancelled before it started";
    } else if (burnState_ == BurnState::Burning) {
        cancelRequested_ = true;
    }
    return {};
}

Variant cVelmora::Burn(const std::string& sDrvID, int32_t lSpeed) {
    // The running job reads the drive and speed fields: they stay as they are.
    if (burnState_ == BurnState::Burning) {
        raiseError(kCannotPerform, "FunBurn:a burn onto drive " + burnDrive_.substr(0, 1) +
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

// Once the host may have run (an event, a yield), the control may be gone: `alive` says.
void cVelmora::burnTick() {
    host_.disarmTimer();
    burnState_ = BurnState::Burning;
    cancelRequested_ = false;
    lastBurn_ = {};
    sent_.clear();
    const std::shared_ptr<bool> alive = alive_;
    try {
        runBurnJob(burnDrive_, burnSpeed_, alive);
    } catch (...) {
        // A failure inside the job (no Init yet, a file that cannot be measured) reaches
        // the host as an Error event: the tick runs in the host's loop, which cannot take it.
        if (*alive) handleFailure("FunBurn:");
    }
    if (*alive) burnState_ = BurnState::Idle;
}

void cVelmora::completeIdentifiers(iso::clsISO9660Writer& image) {
    if (image.VolumeID().empty()) image.setVolumeID(kDefaultVolumeID);
    if (image.PublisherID().empty()) image.setPublisherID(defaultPublisherID_);
    if (image.SystemID().empty()) image.setSystemID(kDefaultSystemID);
    if (image.AppID().empty()) image.setAppID(kDefaultAppID);
}

// `drive` and `speed` are the control's fields themselves, so the job always sees their current values.
void cVelmora::runBurnJob(const std::string& drive, const int32_t& speed, const std::shared_ptr<bool>& alive) {
    // The job's own hold on what it burns: an Init from an event handler makes new ones.
    requireWriter("Burn");
    requireBuilder("Burn");
    const std::shared_ptr<writer::clsCDDataWriter> writer = cDataCD_;
    const std::shared_ptr<iso::clsISO9660Writer> builder = image_;
    runningWriter_ = writer;
    struct Done {
        cVelmora& control;
        const std::shared_ptr<bool>& alive;
        ~Done() {
            if (*alive) control.runningWriter_.reset();
        }
    } done{*this, alive};
    writer::clsCDDataWriter& cd = *writer;
    iso::clsISO9660Writer& image = *builder;
    cd.ISOClass(builder);
    completeIdentifiers(image);
    image.setJoliet(burnOptions_.joliet);

    cd.NextSessionAllowed(!burnOptions_.closeDisc);
    cd.OnTheFly(!burnOptions_.wholeImage);
    cd.TestMode(burnOptions_.testMode);

    // The writer addresses the drive by its identifier, which under pass-through is
    // the letter itself and under ASPI the drive's adapter and target.
    const std::shared_ptr<transport::Drive> device = driveOf(drive);
    if (!manager_.SetCDRomSpeed(*device, kHighestSpeed, speed)) raiseError(kBurnErrSpeedNotSet, kTextSpeedNotSet);
    if (!*alive) return;
    if (cancelRequested_) {
        lastBurn_.problem = "the burn was cancelled before it started";
        return;
    }

    if (burnOptions_.verify) {
        cd.setSentObserver([this, alive](int32_t lba, std::span<const uint8_t> data) {
            if (*alive) sent_.push_back({lba, int32_t(data.size() / 2048), digestOf(data)});
        });
    } else {
        cd.setSentObserver({});
    }

    const int32_t result = cd.WriteISOtoCD(*device);
    if (!*alive) return;
    reportBurn(cd, result);
    if (const ResultEvent* event = resultEvent(result)) raiseError(event->number, event->text);
}

void cVelmora::reportBurn(const writer::clsCDDataWriter& cd, int32_t result) {
    lastBurn_.result = result;
    lastBurn_.problem = cd.LastProblem();
    lastBurn_.changedFiles = cd.ChangedFiles();
    lastBurn_.startBlock = cd.StartLBA();
    lastBurn_.blocks = cd.TotalSectors();
    if (const writer::FailedCommand& failed = cd.LastFailedCommand(); !failed.command.empty())
        lastBurn_.driveAnswer = failed.describe();
}

}  // namespace velmora::control
