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

namespace velmora::info {

namespace {

}  // namespace

bool sessionLeftOpen(const clsCDInf& cd) { return cd.LastSessionState() == mmc::kStatusIncomplete; }

std::string describeLeftOpen(transport::Drive& drive, int32_t lastSessionState, int16_t tracks) {
    if (lastSessionState != mmc::kStatusIncomplete) return {};
    if (trackLeftOpen(drive, tracks)) return "track " + std::to_string(tracks) + " was left open while it was written";
    // The count includes the empty track that would follow.
    return "track " + std::to_string(std::max(tracks - 1, 1)) + " was written but its session never closed";
}

bool trackLeftOpen(transport::Drive& drive, int16_t track) {
    if (track < 1) return false;
    const mmc::TrackAnswer answer = mmc::ReadTrack(drive, uint32_t(track));
    return answer.reply && !answer.track.blank && answer.track.nextWritableValid;
}

int32_t sizeFromCapacity(double size, transport::Drive& drive) {
    const double rounded = std::nearbyint(size);
    if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max()))
        raise(kOverflow, "clsCDInf",
              "GetInfo: the medium in drive " + std::string(1, drive.letter()) + " holds " + std::to_string(int64_t(size)) +
                  " bytes, more than 2 GiB");
    return int32_t(rounded);
}

std::optional<mmc::MediaInfo> readMedium(transport::Drive& drive, Clock& clock) {
    if (!mmc::TestUnitReadyWait(drive, clock)) return std::nullopt;
    return mmc::GetMediaInfo(drive);
}

bool clsCDInf::GetInfo(transport::Drive& drive, Clock& clock) {
    const std::optional<mmc::MediaInfo> medium = readMedium(drive, clock);
    if (!medium) return false;
    const mmc::MediaInfo& info = *medium;
    const int32_t size = sizeFromCapacity(info.Size, drive);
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
