// planBurn: the drive and its disc as the drive report reads them, where the new
// session's track starts and how much it holds, against the file list's size.
#include <array>

#include "common/bytes.h"
#include "control/burn_report.h"
#include "control/cvelmora.h"
#include "control/drive_report.h"
#include "info/drive_bits.h"
#include "iso/iso9660_writer.h"
#include "mmc/device_control.h"
#include "mmc/media.h"

namespace velmora::control {

namespace {

constexpr int64_t kBlockBytes = 2048;

std::string megabytes(int64_t bytes) {
    return std::to_string(bytes / 1000000) + " MB (" + std::to_string(bytes / kBlockBytes) + " blocks)";
}

std::string displayName(const DriveFacts& f) {
    std::string name;
    for (const std::string& part : {f.vendor, f.product, f.revision})
        if (!part.empty()) name += (name.empty() ? "" : " ") + part;
    return name;
}

}  // namespace

BurnPlan cVelmora::planBurn(const std::string& sDrvID) {
    BurnPlan plan;
    const std::string letter = sDrvID.substr(0, 1);
    const std::string drive = "drive " + letter;
    if (image_) {
        image_->setJoliet(burnOptions_.joliet);
        plan.neededBytes = int64_t(image_->ImageSectors()) * kBlockBytes;
    }

    const NamedDrive named = nameDrive(letter);
    DriveReport report = reportDrive(named, clock_);
    if (!report.drive.problem.empty()) {
        plan.refusal = drive + ": " + report.drive.problem;
        return plan;
    }
    plan.drive = true;
    plan.driveName = displayName(report.facts);
    plan.writesCD = (report.facts.writeCapabilities & (info::kWriteCDR | info::kWriteCDRW)) != 0;
    if (!plan.writesCD) {
        plan.refusal = drive + " (" + plan.driveName + ") cannot write CD-R or CD-RW";
        return plan;
    }
    // A tray left open (by the last burn's eject) is closed, as a person would before burning.
    const std::shared_ptr<transport::Drive> device = driveOf(letter);
    if (report.disc.trayOpen && mmc::LoadMedium(*device)) report = reportDrive(named, clock_);

    const DiscReport& disc = report.disc;
    if (!disc.ready || !disc.facts) {
        plan.medium = "no disc";
        plan.refusal = disc.problem.empty() ? drive + " holds no disc, or its tray is open"
                                            : drive + ": " + disc.problem;
        return plan;
    }
    const DiscFacts& facts = *disc.facts;
    plan.medium = facts.kind;
    plan.discState = facts.state;
    if (!facts.recordableCD) {
        plan.refusal = drive + " holds a " + plan.medium + "; only a CD-R or CD-RW can be written";
        return plan;
    }
    if (!facts.leftOpen.empty()) {
        plan.sessionLeftOpen = true;
        plan.refusal = "the " + plan.medium + " in " + drive + " holds a session that a burn did not finish: " +
                       facts.leftOpen;
        return plan;
    }
    if (facts.state != "blank" && facts.state != "appendable") {
        plan.refusal = "the " + plan.medium + " in " + drive + " is " + facts.state + ": no further session can be written";
        return plan;
    }

    const mmc::TrackAnswer next = mmc::ReadTrack(*device, uint32_t(facts.tracks));
    if (!next.reply) {
        plan.refusal = drive + " did not tell where the next track starts (READ TRACK INFORMATION: " +
                       next.reply.describe() + ")";
        return plan;
    }
    if (!next.track.nextWritableValid) {
        plan.refusal = "the " + plan.medium + " in " + drive + " has no writable address left";
        return plan;
    }
    plan.nextWritable = int32_t(next.track.nextWritable);
    plan.freeBytes = int64_t(next.track.freeBlocks) * kBlockBytes;
    if (plan.neededBytes > plan.freeBytes)
        plan.refusal = "the files need " + megabytes(plan.neededBytes) + " but the " + plan.medium + " in " + drive +
                       " has " + megabytes(plan.freeBytes) + " free";
    return plan;
}

}  // namespace velmora::control
