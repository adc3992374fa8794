// The burn: Burn records drive and speed and arms the one-shot timer; its tick
// runs the job to the end: default identifiers, the writer's options, the write
// speed, the writer itself, and its result code turned into an Error event.
#include <array>
#include <span>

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

// The writer's result codes 0-8 and the Error event each raises; other codes raise none.
constexpr std::array<ResultEvent, 9> kResultEvents{{
    {kBurnErrWriteParameters, "Invalid write parameters mode page"},
    {kBurnErrWrite, "Write error"},
    {kBurnErrFileAccess, "File access error"},
    {kBurnErrClosingTrack, "Closing track failed"},
    {kBurnErrClosingSession, "Closing session failed"},
    {kBurnErrSynchronizing, "Synchronizing cache failed"},
    {kBurnErrInvalidMedium, "Invalid medium"},
    {kBurnErrDiscNotEmpty, "Disk isn't empty"},
    {kBurnErrImage, "ISO creation failed"},
}};

// Compared as an unsigned number: negative codes raise no event either.
const ResultEvent* resultEvent(int32_t code) {
    const uint32_t index = uint32_t(code);
    return index < kResultEvents.size() ? &kResultEvents[index] : nullptr;
}

}  // namespace

Variant cVelmora::Cancel() {
    requireWriter("Cancel").bCancel = true;
    return {};
}

Variant cVelmora::Burn(const std::string& sDrvID, int32_t lSpeed) {
    burnDrive_ = sDrvID;
    burnSpeed_ = lSpeed;
    // Armed again while armed, the job still runs once, with the latest drive and speed.
    host_.armTimer(kTimerIntervalMs, [this] { burnTick(); });
    if (burnState_ == BurnState::Idle) burnState_ = BurnState::Armed;
    return {};
}

void cVelmora::burnTick() {
    host_.disarmTimer();
    burnState_ = BurnState::Burning;
    lastBurn_ = {};
    sent_.clear();
    try {
        runBurnJob(burnDrive_, burnSpeed_);
    } catch (...) {
        // A failure inside the job (no Init yet, a file that cannot be measured) reaches
        // the host as an Error event: the tick runs in the host's loop, which cannot take it.
        handleFailure("FunBurn:");
    }
    burnState_ = BurnState::Idle;
}

void cVelmora::completeIdentifiers(iso::clsISO9660Writer& image) {
    if (image.VolumeID().empty()) image.setVolumeID(kDefaultVolumeID);
    if (image.PublisherID().empty()) image.setPublisherID(defaultPublisherID_);
    if (image.SystemID().empty()) image.setSystemID(kDefaultSystemID);
    if (image.AppID().empty()) image.setAppID(kDefaultAppID);
}

// `drive` and `speed` are the control's fields themselves, so the job always sees their current values.
void cVelmora::runBurnJob(const std::string& drive, const int32_t& speed) {
    writer::clsCDDataWriter& cd = requireWriter("Burn");
    iso::clsISO9660Writer& image = requireBuilder("Burn");
    cd.ISOClass(image_);
    completeIdentifiers(image);
    image.setJoliet(burnOptions_.joliet);

    cd.NextSessionAllowed(!burnOptions_.closeDisc);
    cd.OnTheFly(!burnOptions_.wholeImage);
    cd.TestMode(burnOptions_.testMode);

    // The writer addresses the drive by its identifier, which under pass-through is
    // the letter itself and under ASPI the drive's adapter and target.
    const std::string id = driveId(drive);
    if (!manager_.SetCDRomSpeed(id, kHighestSpeed, speed)) raiseError(kBurnErrSpeedNotSet, kTextSpeedNotSet);

    if (burnOptions_.verify) {
        cd.setSentObserver([this](int32_t lba, std::span<const uint8_t> data) {
            sent_.push_back({lba, int32_t(data.size() / 2048), digestOf(data)});
        });
    } else {
        cd.setSentObserver({});
    }

    const int32_t result = cd.WriteISOtoCD(id);
    reportBurn(cd, result);
    if (const ResultEvent* event = resultEvent(result)) raiseError(event->number, event->text);
}

void cVelmora::reportBurn(const writer::clsCDDataWriter& cd, int32_t result) {
    lastBurn_.result = result;
    lastBurn_.problem = cd.LastProblem();
    lastBurn_.changedFiles = cd.ChangedFiles();
    lastBurn_.startBlock = cd.StartLBA();
    lastBurn_.blocks = cd.TotalSectors();
    if (const writer::FailedCommand& failed = cd.LastFailedCommand(); !failed.command.empty()) {
        lastBurn_.driveAnswer = failed.command + ": " +
            (failed.senseKey == 0 ? std::string("no answer from the drive")
                                  : transport::Sense(failed.senseKey, failed.asc, failed.ascq).describe());
    }
}

}  // namespace velmora::control
