// planBurn: the drive and its disc as the drive report reads them, where the new
// session's track starts and how much it holds, against the file list's size.
#include <array>

#include "common/bytes.h"
#include "control/burn_report.h"
#include "control/cvelmora.h"
#include "control/drive_report.h"
#include "info/drive_bits.h"
#include "iso/iso9660_writer.h"
#include "mmc/media.h"

namespace velmora::control {

namespace {

// READ TRACK INFORMATION by track number: next writable address (bytes 12-15,
// valid when bit 0 of byte 7 is set) and free blocks (bytes 24-27).
constexpr uint8_t kAddressByTrack = 1;
// 36 bytes are enough to include the free block count, which ends at byte 27.
constexpr int32_t kTrackInfoLength = 36;
constexpr size_t kNwaValidOffset = 7;
constexpr uint8_t kNwaValid = 0x01;
constexpr size_t kNextWritableOffset = 12;
constexpr size_t kFreeBlocksOffset = 24;
constexpr int64_t kBlockBytes = 2048;

// Megabytes are decimal and both divisions round down: 700000000 bytes give "700 MB (341796
// blocks)".
std::string megabytes(int64_t bytes) {
    return std::to_string(bytes / 1000000) + " MB (" + std::to_string(bytes / kBlockBytes) + " blocks)";
}

// Empty parts are skipped, so a missing product leaves no double space between vendor and
// revision.
std::string displayName(const DriveFacts& f) {
    std::string name;
    for (const std::string& part : {f.vendor, f.product, f.revision})
        if (!part.empty()) name += (name.empty() ? "" : " ") + part;
    return name;
}

}  // namespace

// Each check that fails sets the refusal and returns with what was learned so far, so later fields
// keep their defaults. The refusal stays empty when nothing stands in the way.
BurnPlan cVelmora::planBurn(const std::string& sDrvID) {
    BurnPlan plan;
    // "D:" becomes "D"; an empty string stays empty, since substr(0, 1) does not throw on it.
    const std::string letter = sDrvID.substr(0, 1);
    const std::string drive = "drive " + letter;
    if (image_) {
        // The burn sets the same option before it writes, so the size is asked for with the
        // setting the burn will use.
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
    // Either capability is enough here; whether the drive can write the type of disc inside is not
    // compared.
    plan.writesCD = (report.facts.writeCapabilities & (info::kWriteCDR | info::kWriteCDRW)) != 0;
    if (!plan.writesCD) {
        plan.refusal = drive + " (" + plan.driveName + ") cannot write CD-R or CD-RW";
        return plan;
    }
    // A tray left open (by the last burn's eject) is closed, as a person would before burning.
    if (report.disc.trayOpen && manager_.LoadDrive(driveId(letter))) report = reportDrive(named, clock_);

    const DiscReport& disc = report.disc;
    // Nothing below may read the facts before this test, as they can be absent even when the disc
    // is ready.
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
    // A blank disc takes its first session and an appendable one a further session; any other
    // state ends the plan.
    if (facts.state != "blank" && facts.state != "appendable") {
        plan.refusal = "the " + plan.medium + " in " + drive + " is " + facts.state + ": no further session can be written";
        return plan;
    }

    std::array<uint8_t, kTrackInfoLength> answer{};
    // The disc's track count is passed as the track number, so the question is about its last
    // track.
    if (!mmc::ReadTrackInformation(driveId(letter), kAddressByTrack, uint32_t(facts.tracks), answer,
                                   kTrackInfoLength)) {
        plan.refusal = drive + " did not tell where the next track starts (READ TRACK INFORMATION: " +
                       lastDriveAnswer() + ")";
        return plan;
    }
    // Tested before the address is read, because without this bit bytes 12-15 hold no valid
    // address.
    if ((answer[kNwaValidOffset] & kNwaValid) == 0) {
        plan.refusal = "the " + plan.medium + " in " + drive + " has no writable address left";
        return plan;
    }
    plan.nextWritable = int32_t(bytes::getBe32(&answer[kNextWritableOffset]));
    // The answer's numbers are big-endian. The count is widened before multiplying, since 2097152
    // blocks of 2048 bytes are already 4 GiB and would wrap to 0 in 32 bits.
    plan.freeBytes = int64_t(bytes::getBe32(&answer[kFreeBlocksOffset])) * kBlockBytes;
    // Files that fill the free space exactly are accepted. When they do not fit, the plan still
    // carries both sizes and the start address beside the refusal.
    if (plan.neededBytes > plan.freeBytes)
        plan.refusal = "the files need " + megabytes(plan.neededBytes) + " but the " + plan.medium + " in " + drive +
                       " has " + megabytes(plan.freeBytes) + " free";
    return plan;
}

}  // namespace velmora::control
