/*
 * Reads the medium of one drive and keeps the answer as properties. GetInfo gets a complete record
 * from readMedium, which waits for the unit first, then narrows the size through sizeFromCapacity
 * and only afterwards assigns its members. The two MSF objects are created on demand and then
 * updated in place, not replaced.
 */
#include "info/cd_inf.h"

#include <cmath>
#include <limits>

#include "common/failure.h"
#include "mmc/device_control.h"
#include "mmc/media_kind.h"
#include "drives/manager.h"

namespace velmora::info {

int32_t sizeFromCapacity(double size, const std::string& sDrvID) {
    const double rounded = std::nearbyint(size);
    // The test runs on the rounded double because converting an out-of-range double to int32_t is
    // undefined. 2147483647.4 rounds to 2147483647 and passes; 2147483648 raises.
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        raise(kOverflow, "clsCDInf",
              "GetInfo: the medium in drive " + drives::clsManager().DrvID2DrvChr(sDrvID) + " holds " + std::to_string(int64_t(size)) +
                  " bytes, more than 2 GiB");
    return int32_t(rounded);
}

std::optional<mmc::MediaInfo> readMedium(const std::string& sDrvID, Clock& clock) {
    if (!mmc::TestUnitReadyWait(sDrvID, clock)) return std::nullopt;
    return mmc::GetMediaInfo(sDrvID);
}

bool clsCDInf::GetInfo(const std::string& sDrvID, Clock& clock) {
    const std::optional<mmc::MediaInfo> medium = readMedium(sDrvID, clock);
    if (!medium) return false;
    const mmc::MediaInfo& info = *medium;
    // This may raise, so it has to stay ahead of the first assignment; otherwise a failure would
    // leave old and new values mixed.
    const int32_t size = sizeFromCapacity(info.Size, sDrvID);
    cdrwType_ = info.CDRWType;
    mediaType_ = info.MediaType;
    mediaStatus_ = info.MediaStatus;
    lastSessionState_ = info.LastSessionState;
    capacity_ = info.Capacity;
    size_ = size;
    LeadInMSF()->LBA(info.LeadInLBA);
    LeadOutMSF()->LBA(info.LeadOutLBA);
    sessions_ = info.Sessions;
    tracks_ = info.Tracks;
    erasable_ = info.Erasable;
    vendor_ = info.Vendor;
    return true;
}

std::shared_ptr<transport::clsMSF> clsCDInf::LeadInMSF() {
    if (!leadIn_) leadIn_ = std::make_shared<transport::clsMSF>();
    return leadIn_;
}

std::shared_ptr<transport::clsMSF> clsCDInf::LeadOutMSF() {
    if (!leadOut_) leadOut_ = std::make_shared<transport::clsMSF>();
    return leadOut_;
}

}  // namespace velmora::info
