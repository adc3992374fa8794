// planBurn: the checks a burn passes before its first command that records,
// each refusal naming the drive and raising the Error event of its kind.
#include "burn/plan.h"

#include "burn/earlier_session.h"

#include <algorithm>

#include "burn/blank_job.h"
#include "common/failure.h"
#include "info/cd_inf.h"
#include "info/drive_bits.h"
#include "info/drive_inf.h"
#include "info/media_names.h"
#include "iso/image_file.h"
#include "iso/iso9660_writer.h"
#include "mmc/device_control.h"
#include "mmc/media.h"
#include "mmc/media_kind.h"
#include "transport/sense.h"
#include "writer/local_files.h"

namespace velmora::burn {

namespace {

constexpr uint8_t kCdDeviceType = 5;  // SPC-4 peripheral device type of a CD/DVD drive
constexpr int64_t kBlockBytes = 2048;
// A track-at-once track takes at least the shortest track a drive records (a shorter one is
// padded when it is closed), and two run-out blocks after its data.
constexpr int64_t kShortestTrackBlocks = 300;
constexpr int64_t kRunOutBlocks = 2;

std::string megabytes(int64_t bytes) {
    return std::to_string(bytes / 1000000) + " MB (" + std::to_string(bytes / kBlockBytes) + " blocks)";
}

bool writesCd(const info::clsDriveInf& d) { return (d.WriteCapabilities() & (info::kWriteCDR | info::kWriteCDRW)) != 0; }

std::string displayName(const info::clsDriveInf& d) {
    std::string name;
    for (const std::string& part : {info::withoutPadding(d.Vendor()), info::withoutPadding(d.Product()),
                                    info::withoutPadding(d.Revision())})
        if (!part.empty()) name += (name.empty() ? "" : " ") + part;
    return name;
}

PlanReading refused(PlanReading reading, int32_t number, std::string why) {
    reading.plan.refusalNumber = number;
    reading.plan.refusal = std::move(why);
    reading.examined.reset();
    return reading;
}

// The disc as clsCDInf reads it. A medium too large for its counts (a DVD) is named by its kind.
bool readDisc(transport::Drive& drive, info::clsCDInf& cd, Clock& clock, std::string& problem,
              std::string& tooLarge) {
    try {
        return cd.GetInfo(drive, clock);
    } catch (const Failure& f) {
        if (f.number() != kOverflow) throw;
        problem = f.description();
        if (const std::optional<mmc::MediaInfo> medium = info::readMedium(drive, clock))
            tooLarge = info::mediaTypeName(medium->MediaType);
        return false;
    }
}

// A drive that is busy or on its way to ready may answer its capabilities page with zeros, or
// not at all, and the disc questions with a failure: TEST UNIT READY (waiting while the drive
// becomes ready) tells such a drive from one that cannot write or holds no disc. Its answer
// in words while the drive stays not ready for another reason than a missing disc; empty
// when it is ready (or has no disc, or did not answer).
std::string whyNotReady(transport::Drive& drive, Clock& clock) {
    const transport::Reply ready = mmc::TestUnitReadyWait(drive, clock);
    if (ready || !ready.reached || ready.sense.key() != transport::sense_code::kKeyNotReady ||
        ready.sense.asc() == transport::sense_code::kAscMediumNotPresent)
        return {};
    return "TEST UNIT READY: " + ready.describe();
}

// Lists the last session's files in the image and notes what it kept; the refusal's text
// when the session cannot be read as ISO 9660.
std::string importLastSession(transport::Drive& drive, const info::clsCDInf& cd, iso::clsISO9660Writer& image,
                              BurnPlan& plan) {
    EarlierSession earlier = keepEarlierSession(drive, cd, image);
    if (!earlier.refusal.empty())
        return earlier.refusal + "; burn without importing the earlier sessions to start a fresh tree (their files "
                                 "stay on the disc, out of view of readers of the last session)";
    plan.importedEarlier = true;
    plan.earlierSessionStart = earlier.sessionStart;
    plan.earlierNames = iso::namesInWords(earlier.names);
    plan.keptFiles = int64_t(earlier.kept.keptFiles);
    plan.replacedFiles = std::move(earlier.kept.replaced);
    plan.leftOutFiles = std::move(earlier.kept.leftOut);
    // The directories of the earlier files are written anew: the image grows by them.
    plan.neededBytes = int64_t(image.ImageSectors()) * kBlockBytes;
    return {};
}

// Why an image built for another block cannot be this disc's next session, and how to build one.
std::string imageMisplaced(const iso::ImageFile& image, const BurnPlan& plan, const std::string& name, char letter) {
    const std::string built = image.start == 0 ? "the first session of a disc (block 0)"
                                               : "a session at block " + std::to_string(image.start);
    return plan.imageFile + " was built for " + built + ", but the next session of the " + plan.medium + " in " +
           name + " starts at block " + std::to_string(plan.nextWritable) +
           ": its addresses would point elsewhere. Build it for this disc with velmora image --for " +
           std::string(1, letter) + " (or --start " + std::to_string(plan.nextWritable) + ")";
}

}  // namespace

PlanReading planBurn(transport::Drive& drive, iso::clsISO9660Writer& image, Clock& clock, const PlanChoices& choices) {
    PlanReading reading;
    BurnPlan& plan = reading.plan;
    const std::string name = "drive " + std::string(1, drive.letter());
    std::optional<iso::ImageFile> imageFile;
    if (!choices.imageFile.empty()) {
        imageFile = iso::examineImageFile(choices.imageFile);
        plan.imageFile = choices.imageFile;
        plan.imageStart = imageFile->start;
        plan.neededBytes = int64_t(imageFile->blocks) * kBlockBytes;
        if (!imageFile->refusal.empty()) return refused(reading, kBurnErrImage, imageFile->refusal);
    } else if (!choices.discOnly) {
        plan.neededBytes = int64_t(image.ImageSectors()) * kBlockBytes;
        if (image.tree().fileCount() == 0)
            return refused(reading, kBurnErrNoFiles, "there are no files to burn onto " + name + " (add files first)");
    }

    const std::optional<transport::Identity> identity = drive.identify();
    if (!identity) {
        const transport::Reply inquiry = drive.last();
        return refused(reading, kBurnErrInvalidMedium,
                       name + ": " + (inquiry.reached ? "not a drive (no answer to INQUIRY)" : inquiry.describe()));
    }
    if (identity->deviceType != kCdDeviceType)
        return refused(reading, kBurnErrInvalidMedium,
                       name + ": not a CD/DVD drive (INQUIRY gives device type " +
                           std::to_string(identity->deviceType) + ")");
    info::clsDriveInf d;
    if (!d.GetInfo(drive, clock))
        return refused(reading, kBurnErrInvalidMedium, name + ": the drive's answers cannot be read");
    plan.drive = true;
    plan.driveName = displayName(d);
    plan.writesCD = writesCd(d);
    // A drive that does not give its capabilities page is taken at its word when it writes.
    if (!plan.writesCD && d.CapabilitiesReported()) {
        if (const std::string why = whyNotReady(drive, clock); !why.empty())
            return refused(reading, kBurnErrInvalidMedium,
                           name + " (" + plan.driveName + ") is not ready; try again when it is (" + why + ")");
        // Ready now: what it gave while it was getting ready is asked again.
        if (d.GetInfo(drive, clock)) plan.writesCD = writesCd(d);
        if (!plan.writesCD && d.CapabilitiesReported())
            return refused(reading, kBurnErrInvalidMedium,
                           name + " (" + plan.driveName + ") cannot write CD-R or CD-RW");
    }
    // A tray left open (by the last burn's eject) is closed, as a person would before burning.
    if (!d.DriveClosed()) (void)mmc::LoadMedium(drive);

    info::clsCDInf cd;
    std::string problem, tooLarge;
    if (!readDisc(drive, cd, clock, problem, tooLarge)) {
        if (!tooLarge.empty()) {
            plan.medium = tooLarge;
            return refused(reading, kBurnErrInvalidMedium,
                           name + " holds a " + tooLarge + "; only a CD-R or CD-RW can be written (" + problem + ")");
        }
        if (const std::string why = problem.empty() ? whyNotReady(drive, clock) : ""; !why.empty())
            return refused(reading, kBurnErrInvalidMedium, name + " is not ready; try again when it is (" + why + ")");
        plan.medium = "no disc";
        return refused(reading, kBurnErrInvalidMedium,
                       problem.empty() ? name + " holds no disc, or its tray is open" : name + ": " + problem);
    }
    plan.medium = info::mediaTypeName(cd.MediaType());
    plan.discState = info::discStatusName(cd.MediaStatus());
    if (cd.MediaType() != mmc::kMediaCDR && cd.MediaType() != mmc::kMediaCDRW)
        return refused(reading, kBurnErrInvalidMedium,
                       name + " holds a " + plan.medium + "; only a CD-R or CD-RW can be written");
    if (info::sessionLeftOpen(cd)) {
        plan.sessionLeftOpen = true;
        return refused(reading, kBurnErrDiscNotEmpty,
                       "the " + plan.medium + " in " + name + " holds a session that a burn did not finish: " +
                           info::describeLeftOpen(drive, cd.LastSessionState(), cd.Tracks()));
    }
    if (cd.MediaType() == mmc::kMediaCDRW && needsBlank(cd.MediaStatus(), cd.Sessions()))
        return refused(reading, kBurnErrDiscNotEmpty,
                       "the CD-RW in " + name + " holds nothing readable: a blank of it did not finish; "
                       "blank it again before it is written");
    if (cd.MediaStatus() != mmc::kStatusEmpty && cd.MediaStatus() != mmc::kStatusIncomplete)
        return refused(reading, kBurnErrDiscNotEmpty,
                       "the " + plan.medium + " in " + name + " is " + plan.discState +
                           ": no further session can be written" +
                           (cd.MediaType() == mmc::kMediaCDRW ? " until the CD-RW is blanked" : ""));

    const mmc::TrackAnswer next = mmc::ReadTrack(drive, uint32_t(cd.Tracks()));
    if (!next.reply)
        return refused(reading, kBurnErrTrackInfo,
                       name + " did not tell where the next track starts (READ TRACK INFORMATION: " +
                           next.reply.describe() + ")");
    if (!next.track.nextWritableValid || next.track.nextWritable > uint32_t(INT32_MAX))
        return refused(reading, kBurnErrDiscNotEmpty,
                       "the " + plan.medium + " in " + name + " has no writable address left");
    plan.nextWritable = int32_t(next.track.nextWritable);
    plan.freeBytes = int64_t(next.track.freeBlocks) * kBlockBytes;
    if (imageFile && imageFile->start != plan.nextWritable)
        return refused(reading, kBurnErrImage, imageMisplaced(*imageFile, plan, name, drive.letter()));
    iso::clsISO9660Writer* listed = &image;
    if (choices.importEarlier && !imageFile && !choices.discOnly && cd.MediaStatus() == mmc::kStatusIncomplete) {
        if (choices.importInto) listed = &choices.importInto();
        if (std::string why = importLastSession(drive, cd, *listed, plan); !why.empty()) {
            plan.earlierUnreadable = true;
            return refused(reading, kBurnErrInvalidMedium, why);
        }
    }
    const int64_t trackBytes =
        (std::max(plan.neededBytes / kBlockBytes, kShortestTrackBlocks) + kRunOutBlocks) * kBlockBytes;
    if (trackBytes > plan.freeBytes)
        return refused(reading, kBurnErrNoRoom,
                       "the files need " + megabytes(plan.neededBytes) + ", a track of " + megabytes(trackBytes) +
                           " with its run-out, but the " + plan.medium + " in " + name + " has " +
                           megabytes(plan.freeBytes) + " free");

    if (imageFile || choices.discOnly) {
        reading.examined = writer::Examined{cd, plan.nextWritable};
        return reading;
    }
    plan.missingFiles = writer::filesMissingOrChanged(listed->tree());
    if (!plan.missingFiles.empty()) return refused(reading, kBurnErrFileAccess, writer::missingFilesText(plan.missingFiles));
    reading.examined = writer::Examined{cd, plan.nextWritable, true};
    return reading;
}

std::function<iso::clsISO9660Writer&()> importIntoCopyOf(const iso::clsISO9660Writer& source,
                                                         std::shared_ptr<iso::clsISO9660Writer>& copy) {
    return [&source, &copy]() -> iso::clsISO9660Writer& {
        copy = source.CopyForBurn();
        return *copy;
    };
}

}  // namespace velmora::burn
