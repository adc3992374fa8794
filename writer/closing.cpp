// The end of a burn: flush the drive's cache, wait while the drive is busy
// recording, then close track and session; and closing a left-open session
// on its own.
#include <array>

#include "info/cd_inf.h"
#include "mmc/device_control.h"
#include "mmc/media.h"
#include "mmc/writing.h"
#include "writer/data_writer.h"
#include "writer/data_track_page.h"

namespace velmora::writer {

namespace {

// DriveState codes.
constexpr int32_t kDriveNotReady = 0;
constexpr int32_t kDriveReady = 1;
constexpr int32_t kDriveBusy = 2;

// A drive still recording answers READ DISC INFORMATION with 2/0C (not ready, write error class).
constexpr int32_t kDiscInfoAllocation = 4;
constexpr int32_t kDiscInfoBuffer = 30;

constexpr int32_t kBusyPauseMs = 2000;
// The longest a drive may take to finish recording what it holds: far more
// than a full buffer at the slowest speed. Then the closes are tried anyway.
constexpr int64_t kBusyLimitMs = 5 * 60 * 1000;

// The track holds data and takes no more: closed (a complete track's NWA is not valid).
bool trackClosed(transport::Drive& drive, int16_t track) {
    const mmc::TrackAnswer answer = mmc::ReadTrack(drive, uint32_t(track));
    return answer.reply && !answer.track.blank && !answer.track.nextWritableValid;
}

}  // namespace

int32_t clsCDDataWriter::closingSequence(transport::Drive& drive, const info::clsCDInf& cd) {
    (void)mmc::SynchronizeCache(drive);
    waitWhileBusy(drive);
    if (testMode_) return kResultSuccess;  // a test write is not closed
    if (events.ClosingSession) events.ClosingSession();
    int32_t result = kResultSuccess;
    // Most drives close a track-at-once track at SYNCHRONIZE CACHE, and a few then refuse
    // CLOSE TRACK: a refusal counts only when the track is still open.
    if (const transport::Reply closed = mmc::CloseTrackSession(drive, mmc::kCloseTrack, cd.Tracks());
        !closed && !trackClosed(drive, cd.Tracks())) {
        noteFailure("CLOSE TRACK", closed);
        result = kResultCloseTrack;
    }
    if (const transport::Reply closed = mmc::CloseTrackSession(drive, mmc::kCloseSession, cd.Sessions()); !closed) {
        noteFailure("CLOSE SESSION", closed);
        result = kResultCloseSession;
    }
    return result;
}

void clsCDDataWriter::waitWhileBusy(transport::Drive& drive) {
    const int64_t since = clock_.nowMs();
    while (DriveState(drive) == kDriveBusy && clock_.nowMs() - since < kBusyLimitMs) {
        clock_.sleepMs(kBusyPauseMs);
        yieldToHost(yield_);
    }
}

int32_t clsCDDataWriter::DriveState(transport::Drive& drive) {
    if (!mmc::send(drive, mmc::buildTestUnitReady())) return kDriveNotReady;
    // Only whether the drive answers matters; the data is not looked at.
    mmc::Command discInfo = mmc::buildReadDiscInformation(kDiscInfoAllocation);
    discInfo.transferLength = kDiscInfoBuffer;
    std::array<uint8_t, kDiscInfoBuffer> answer{};
    const transport::Reply reply = mmc::send(drive, discInfo, answer);
    if (reply) return kDriveReady;
    using namespace transport::sense_code;
    return reply.sense.key() == kKeyNotReady && reply.sense.asc() == kAscWriteError ? kDriveBusy : kDriveNotReady;
}

bool clsCDDataWriter::CloseLastSession(transport::Drive& drive, bool finalize) {
    lastFailed_ = {};
    clsWriterParams page;
    if (!page.GetData(drive)) {
        noteFailure("MODE SENSE(10) of the write parameters page", page.LastReply());
        return false;
    }
    // The page goes out without what the drive reported: test write and
    // underrun protection off, catalogue number, ISRC and sub-header cleared.
    setDataTrackAtOnce(page, !finalize);
    if (!page.SendData(drive)) {
        noteFailure("MODE SELECT(10) of the write parameters page", page.LastReply());
        return false;
    }
    // A drive closes no session around a track still open (5/72/03): that track is closed first.
    info::clsCDInf cd;
    if (examineMedium(drive, cd) && info::trackLeftOpen(drive, cd.Tracks())) {
        if (const transport::Reply closed = mmc::CloseTrackSession(drive, mmc::kCloseTrack, cd.Tracks()); !closed) {
            noteFailure("CLOSE TRACK", closed);
            return false;
        }
    }
    if (const transport::Reply closed = mmc::CloseTrackSession(drive, mmc::kCloseSession, 0); !closed) {
        noteFailure("CLOSE SESSION", closed);
        return false;
    }
    return true;
}

}  // namespace velmora::writer
