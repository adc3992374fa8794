// The medium in one drive described: kind, disc and last session state,
// sessions and tracks, ATIP times of a recordable CD, size, capacity and the
// maker of the blank. GetInfo fills it; a GetInfo on a drive that is not ready
// changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "mmc/media_kind.h"
#include "transport/msf.h"

namespace velmora::info {

class clsCDInf {
public:
    // False when the unit is not ready (no medium, tray open). A session or
    // track count above 255, or a capacity or size beyond the signed 32-bit
    // range, raises an overflow failure (6) and leaves every property as it was.
    // `clock`: where the wait for the unit to become ready sleeps.
    bool GetInfo(transport::Drive& drive, Clock& clock = realClock());

    int32_t Capacity() const { return capacity_; }      // bytes the medium can hold
    int32_t Size() const { return size_; }              // bytes in use; -1 when the drive cannot tell
    const std::string& CDRWVendor() const { return vendor_; }
    bool Erasable() const { return erasable_; }
    int16_t Tracks() const { return tracks_; }
    int16_t Sessions() const { return sessions_; }
    // ATIP start of lead-in and last possible start of lead-out. The objects are
    // made on first use and then kept: one held by a caller follows every GetInfo.
    std::shared_ptr<transport::clsMSF> LeadInMSF();
    std::shared_ptr<transport::clsMSF> LeadOutMSF();
    int32_t LastSessionState() const { return lastSessionState_; }  // codes of mmc/media_kind.h
    int32_t MediaStatus() const { return mediaStatus_; }
    int32_t CDRWType() const { return cdrwType_; }
    int32_t MediaType() const { return mediaType_; }

private:
    int32_t capacity_ = 0;
    int32_t size_ = 0;
    std::string vendor_;
    bool erasable_ = false;
    int16_t tracks_ = 0;
    int16_t sessions_ = 0;
    std::shared_ptr<transport::clsMSF> leadIn_;
    std::shared_ptr<transport::clsMSF> leadOut_;
    int32_t lastSessionState_ = 0;
    int32_t mediaStatus_ = 0;
    int32_t cdrwType_ = 0;
    int32_t mediaType_ = 0;
};

// The medium in the drive as GetInfo reads it, once the unit is ready, with the size in full
// (a DVD's too, which no 32-bit Size holds); nothing when the unit is not ready. A session or
// track count above 255 raises an overflow failure (6).
std::optional<mmc::MediaInfo> readMedium(transport::Drive& drive, Clock& clock = realClock());

// A session a burn left open: the last session is incomplete (a track of it was written,
// the session never closed). Nothing more can be appended to it that a reader would see,
// for readers look for the session's file system at its first track.
bool sessionLeftOpen(const clsCDInf& cd);
// Track `track` holds data and is still writable: it was being written and never closed
// (READ TRACK INFORMATION, MMC 6.27: Blank clear, NWA_V set). False when the drive does not tell.
bool trackLeftOpen(transport::Drive& drive, int16_t track);
// What was left of a last session in state `lastSessionState` whose last track is `tracks`
// (the disc information's count), in words: "track 2 was left open while it was written",
// "track 1 was written but its session never closed"; empty when the session is not incomplete.
std::string describeLeftOpen(transport::Drive& drive, int32_t lastSessionState, int16_t tracks);

// Bytes in use from READ CAPACITY's size, rounded to the nearest integer (halves
// to even); an overflow failure (6) naming the drive when it does not fit.
int32_t sizeFromCapacity(double size, transport::Drive& drive);

}  // namespace velmora::info
