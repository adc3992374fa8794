// The end of a burn: flush the drive's cache, wait while the drive is busy
// recording, then close track and session; and closing a left-open session
// on its own.
#include <array>

#include "info/cd_inf.h"
#include "mmc/device_control.h"
#include "mmc/media.h"
#include "mmc/writing.h"
#include "transport/cdrom.h"
#include "writer/data_writer.h"
#include "writer/data_track_page.h"

namespace velmora::writer {

namespace {

// DriveState codes.
constexpr int32_t kDriveNotReady = 0;
constexpr int32_t kDriveReady = 1;
constexpr int32_t kDriveBusy = 2;

// A drive still recording answers READ DISC INFORMATION with 2/0C (not ready, write error class).
constexpr int16_t kSenseNotReady = 2;
constexpr int16_t kAscBusyRecording = 0x0C;
constexpr int32_t kDiscInfoAllocation = 4;
constexpr int32_t kDiscInfoBuffer = 30;

constexpr int32_t kBusyPauseMs = 2000;
// The longest a drive may take to finish recording what it holds: far more
// than a full buffer at the slowest speed. Then the closes are tried anyway.
constexpr int64_t kBusyLimitMs = 5 * 60 * 1000;

}  // namespace

int32_t clsCDDataWriter::closingSequence(const std::string& DrvID, const info::clsCDInf& cd) {
    mmc::SynchronizeCache(DrvID);
    waitWhileBusy(DrvID);
    if (testMode_) return kResultSuccess;  // a test write is not closed
    if (events.ClosingSession) events.ClosingSession();
    int32_t result = kResultSuccess;
    if (!mmc::CloseTrackSession(DrvID, mmc::kCloseTrack, cd.Tracks())) {
        noteFailure("CLOSE TRACK");
        result = kResultCloseTrack;
    }
    if (!mmc::CloseTrackSession(DrvID, mmc::kCloseSession, cd.Sessions())) {
        noteFailure("CLOSE SESSION");
        result = kResultCloseSession;
    }
    return result;
}

void clsCDDataWriter::waitWhileBusy(const std::string& DrvID) {
    const int64_t since = clock_.nowMs();
    while (DriveState(DrvID) == kDriveBusy && clock_.nowMs() - since < kBusyLimitMs) {
        clock_.sleepMs(kBusyPauseMs);
        yieldToHost(yield_);
    }
}

int32_t clsCDDataWriter::DriveState(const std::string& DrvID) {
    if (!mmc::send(DrvID, mmc::buildTestUnitReady())) return kDriveNotReady;
    // Only whether the drive answers matters; the data is not looked at.
    mmc::Command discInfo = mmc::buildReadDiscInformation(kDiscInfoAllocation);
    discInfo.transferLength = kDiscInfoBuffer;
    std::array<uint8_t, kDiscInfoBuffer> answer{};
    if (mmc::send(DrvID, discInfo, answer)) return kDriveReady;
    const transport::cCDROM& t = transport::sharedCDROM();
    return t.LastSK() == kSenseNotReady && t.LastASC() == kAscBusyRecording ? kDriveBusy : kDriveNotReady;
}

bool clsCDDataWriter::CloseLastSession(const std::string& DrvID, bool finalize) {
    clsWriterParams page;
    if (!page.GetData(DrvID)) return false;
    // The page goes out without what the drive reported: test write and
    // underrun protection off, catalogue number, ISRC and sub-header cleared.
    setDataTrackAtOnce(page, !finalize);
    if (!page.SendData(DrvID)) return false;
    return mmc::CloseTrackSession(DrvID, mmc::kCloseSession, 0);
}

}  // namespace velmora::writer
