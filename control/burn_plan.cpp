// planBurn: the drive, its disc and the file list's size, read once before a burn.
#include "control/burn_report.h"

#include <array>

#include "common/bytes.h"
#include "common/failure.h"
#include "control/cvelmora.h"
#include "info/drive_bits.h"
#include "iso/iso9660_writer.h"
#include "mmc/media.h"
#include "mmc/media_kind.h"

namespace velmora::control {

namespace {

// READ TRACK INFORMATION by track number: next writable address (bytes 12-15,
// valid when bit 0 of byte 7 is set) and free blocks (bytes 24-27).
constexpr uint8_t kAddressByTrack = 1;
constexpr int32_t kTrackInfoLength = 36;
constexpr size_t kNwaValidOffset = 7;
constexpr uint8_t kNwaValid = 0x01;
constexpr size_t kNextWritableOffset = 12;
constexpr size_t kFreeBlocksOffset = 24;
constexpr int64_t kBlockBytes = 2048;

std::string mediumName(int32_t mediaType) {
    switch (mediaType) {
    case mmc::kMediaCDROM: return "CD-ROM";
    case mmc::kMediaCDR: return "CD-R";
    case mmc::kMediaCDRW: return "CD-RW";
    case mmc::kMediaOther: return "disc of an unknown kind";
    default: return "DVD";
    }
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string megabytes(int64_t bytes) {
    return std::to_string(bytes / 1000000) + " MB (" + std::to_string(bytes / kBlockBytes) + " blocks)";
}

}  // namespace

BurnPlan cVelmora::planBurn(const std::string& sDrvID) {
    BurnPlan plan;
    const std::string id = driveId(sDrvID);
    const std::string drive = "drive " + sDrvID.substr(0, 1);
    if (image_) image_->setJoliet(burnOptions_.joliet);
    if (image_) plan.neededBytes = int64_t(image_->ImageSectors()) * kBlockBytes;

    plan.drive = driveInf_.GetInfo(id, clock_) && !trimmed(driveInf_.Vendor() + driveInf_.Product()).empty();
    if (!plan.drive) {
        plan.refusal = drive + " is not a CD/DVD drive (no answer to INQUIRY)";
        return plan;
    }
    plan.driveName = trimmed(driveInf_.Vendor()) + " " + trimmed(driveInf_.Product()) + " " + trimmed(driveInf_.Revision());
    plan.writesCD = (driveInf_.WriteCapabilities() & (info::kWriteCDR | info::kWriteCDRW)) != 0;
    if (!plan.writesCD) {
        plan.refusal = drive + " (" + plan.driveName + ") cannot write CD-R or CD-RW";
        return plan;
    }

    // A tray left open (by the last burn's eject) is closed, as a person would before burning.
    if (driveInf_.GetInfo(id, clock_) && !driveInf_.DriveClosed()) (void)manager_.LoadDrive(id);
    bool examined = false;
    try {
        examined = cdInf_.GetInfo(id, clock_);
    } catch (const Failure& f) {
        if (f.number() != kOverflow) throw;
        plan.medium = "DVD";  // more than any CD holds
        plan.refusal = drive + " holds a disc larger than any CD (a DVD?); only a CD-R or CD-RW can be written";
        return plan;
    }
    if (!examined) {
        plan.medium = "no disc";
        plan.refusal = drive + " holds no disc, or its tray is open";
        return plan;
    }
    plan.medium = mediumName(cdInf_.MediaType());
    const bool recordable = cdInf_.MediaType() == mmc::kMediaCDR || cdInf_.MediaType() == mmc::kMediaCDRW;
    switch (cdInf_.MediaStatus()) {
    case mmc::kStatusEmpty: plan.discState = "blank"; break;
    case mmc::kStatusIncomplete: plan.discState = "appendable"; break;
    default: plan.discState = "closed"; break;
    }
    if (!recordable) {
        plan.refusal = drive + " holds a " + plan.medium + "; only a CD-R or CD-RW can be written";
        return plan;
    }
    if (plan.discState == "closed") {
        plan.refusal = "the " + plan.medium + " in " + drive + " is closed: no further session can be written";
        return plan;
    }

    std::array<uint8_t, kTrackInfoLength> answer{};
    if (!mmc::ReadTrackInformation(id, kAddressByTrack, uint32_t(cdInf_.Tracks()), answer, kTrackInfoLength)) {
        plan.refusal = drive + " did not tell where the next track starts (READ TRACK INFORMATION failed)";
        return plan;
    }
    if ((answer[kNwaValidOffset] & kNwaValid) == 0) {
        plan.refusal = "the " + plan.medium + " in " + drive + " has no writable address left";
        return plan;
    }
    plan.nextWritable = int32_t(bytes::getBe32(&answer[kNextWritableOffset]));
    plan.freeBytes = int64_t(bytes::getBe32(&answer[kFreeBlocksOffset])) * kBlockBytes;
    if (plan.neededBytes > plan.freeBytes)
        plan.refusal = "the files need " + megabytes(plan.neededBytes) + " but the " + plan.medium + " in " + drive +
                       " has " + megabytes(plan.freeBytes) + " free";
    return plan;
}

}  // namespace velmora::control
