// The control's drive and disc queries: thin compositions of the drive manager,
// the drive information and the media information objects.
#include "control/cvelmora.h"

#include "info/drive_bits.h"
#include "mmc/media_kind.h"

namespace velmora::control {

namespace {

constexpr int32_t kDone = 0;
constexpr int32_t kFailed = 1;

}  // namespace

std::string cVelmora::driveId(const std::string& sDrvID) { return manager_.DrvChr2DrvID(sDrvID); }

std::shared_ptr<transport::Drive> cVelmora::driveOf(const std::string& sDrvID) {
    return manager_.driveOfLetter(sDrvID);
}

bool cVelmora::IsDriveReady(const std::string& sDrvID) {
    if (!cdInf_.GetInfo(*driveOf(sDrvID), clock_)) return false;
    const bool recordable = cdInf_.MediaType() == mmc::kMediaCDR || cdInf_.MediaType() == mmc::kMediaCDRW;
    return recordable && cdInf_.MediaStatus() != mmc::kStatusComplete;
}

// Blank: the disc status says empty. (A session count of at most one would also take a
// finalized single-session disc and a pressed CD for blank ones.)
bool cVelmora::IsEmptyMedia(const std::string& sDrvID) {
    if (!cdInf_.GetInfo(*driveOf(sDrvID), clock_)) return false;
    return cdInf_.MediaStatus() == mmc::kStatusEmpty;
}

bool cVelmora::IsCDRWriter(const std::string& sDrvID) {
    if (!driveInf_.GetInfo(*driveOf(sDrvID), clock_)) return false;
    return (driveInf_.WriteCapabilities() & (info::kWriteCDR | info::kWriteCDRW)) != 0;
}

int32_t cVelmora::DiskSize(const std::string& sDrvID) {
    return cdInf_.GetInfo(*driveOf(sDrvID), clock_) ? cdInf_.Size() : -1;
}

int32_t cVelmora::DiskCapacity(const std::string& sDrvID) {
    return cdInf_.GetInfo(*driveOf(sDrvID), clock_) ? cdInf_.Capacity() : -1;
}

bool cVelmora::IsDriveOpened(const std::string& sDrvID) {
    return driveInf_.GetInfo(*driveOf(sDrvID), clock_) && !driveInf_.DriveClosed();
}

int32_t cVelmora::OpenDrive(const std::string& sDrvID) {
    return manager_.UnLoadDrive(driveId(sDrvID)) ? kDone : kFailed;
}

int32_t cVelmora::CloseDrive(const std::string& sDrvID) {
    return manager_.LoadDrive(driveId(sDrvID)) ? kDone : kFailed;
}

std::vector<std::string> cVelmora::driveLetters() {
    std::vector<std::string> letters = manager_.GetCDVDROMs();
    letters.pop_back();  // the list ends with one empty element
    return letters;
}

std::string cVelmora::driveEntry(const std::string& letter) const {
    return letter + ": " + driveInf_.Vendor() + " " + driveInf_.Product() + " " + driveInf_.Revision();
}

int32_t cVelmora::GetCdsX() {
    try {
        const std::vector<std::string> letters = driveLetters();
        drives_.Clear();
        for (const std::string& letter : letters)
            if (IsCDRWriter(letter)) drives_.Add(driveEntry(letter));
        return drives_.Count();
    } catch (...) {
        return handleFailure("FunGetCdsX :");
    }
}

std::string cVelmora::GetCdsXVal(int32_t lCDIndex) {
    try {
        return drives_.Item(lCDIndex);
    } catch (...) {
        return std::to_string(handleFailure("FunGetCdsXVal :"));
    }
}

int32_t cVelmora::GetCds(VariantCollection& cCds) {
    try {
        for (const std::string& letter : driveLetters())
            if (IsCDRWriter(letter)) cCds.Add(Variant(driveEntry(letter)));
        return 0;
    } catch (...) {
        return handleFailure("FunGetCds :");
    }
}

std::vector<int16_t> cVelmora::writeSpeeds(const std::string& sDrvID) {
    const std::shared_ptr<transport::Drive> drive = driveOf(sDrvID);
    // Only for its wait until the unit is ready: a medium whose size overflows (a DVD) is no
    // reason for the speed queries to fail.
    try {
        (void)cdInf_.GetInfo(*drive, clock_);
    } catch (const Failure& f) {
        if (f.number() != kOverflow) throw;
    }
    return driveInf_.GetWriteSpeeds(*drive);
}

int32_t cVelmora::GetSpeedsX(const std::string& sDrvID) {
    try {
        const std::vector<int16_t> speeds = writeSpeeds(sDrvID);
        speeds_.Clear();
        for (int16_t speed : speeds) speeds_.Add(speed);
        return speeds_.Count();
    } catch (...) {
        return handleFailure("FunGetSpeedsX:");
    }
}

int32_t cVelmora::GetSpeedsXVal(int32_t lSpeedIndex) {
    try {
        return speeds_.Item(lSpeedIndex);
    } catch (...) {
        return handleFailure("FunGetSpeedsXVal:");
    }
}

int32_t cVelmora::GetSpeeds(const std::string& sDrvID, VariantCollection& cSpeeds) {
    try {
        for (int16_t speed : writeSpeeds(sDrvID)) cSpeeds.Add(Variant(speed));
        return 0;
    } catch (...) {
        return handleFailure("FunGetSpeeds:");
    }
}

}  // namespace velmora::control
