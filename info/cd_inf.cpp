#include "info/cd_inf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <limits>

#include "common/failure.h"
#include "mmc/command.h"
#include "mmc/device_control.h"
#include "mmc/media.h"
#include "mmc/media_kind.h"
#include "drives/manager.h"

namespace velmora::info {

namespace {

// READ TRACK INFORMATION by track number: byte 6 bit 6 Blank, byte 7 bit 0 NWA_V.
constexpr uint8_t kAddressByTrack = 1;
constexpr int32_t kTrackInfoLength = 8;
constexpr size_t kBlankByte = 6, kNwaValidByte = 7;
constexpr uint8_t kBlank = 0x40, kNwaValid = 0x01;

}  // namespace

bool sessionLeftOpen(const clsCDInf& cd) { return cd.LastSessionState() == mmc::kStatusIncomplete; }

std::string describeLeftOpen(const std::string& sDrvID, int32_t lastSessionState, int16_t tracks) {
    if (lastSessionState != mmc::kStatusIncomplete) return {};
    if (trackLeftOpen(sDrvID, tracks)) return "track " + std::to_string(tracks) + " was left open while it was written";
    // The count includes the empty track that would follow.
    return "track " + std::to_string(std::max(tracks - 1, 1)) + " was written but its session never closed";
}

bool trackLeftOpen(const std::string& sDrvID, int16_t track) {
    std::array<uint8_t, kTrackInfoLength> answer{};
    if (track < 1 || !mmc::ReadTrackInformation(sDrvID, kAddressByTrack, uint32_t(track), answer, kTrackInfoLength))
        return false;
    const std::span<const uint8_t> got = mmc::delivered(answer, kTrackInfoLength);
    return got.size() > kNwaValidByte && (got[kBlankByte] & kBlank) == 0 && (got[kNwaValidByte] & kNwaValid) != 0;
}

int32_t sizeFromCapacity(double size, const std::string& sDrvID) {
    const double rounded = std::nearbyint(size);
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
