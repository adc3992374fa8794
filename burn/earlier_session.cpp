/*
 * Finds where the disc's last session starts, reads that session through a block reader bound to
 * the drive, and lists its entries in the caller's image builder. The track ranges are gathered
 * first because they serve twice: as the fallback for the session start and as the map of recorded
 * blocks handed to the session reader. Either refusal returns before the builder is touched, so a
 * refused import leaves the image as it was.
 */
#include "burn/earlier_session.h"

#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "mmc/command.h"
#include "mmc/media.h"
#include "mmc/reading.h"

namespace velmora::burn {

namespace {

constexpr uint8_t kTocFormatSessionInfo = 1;  // READ TOC format 0001b: the last session's first track
constexpr int32_t kSessionInfoLength = 12;
constexpr int32_t kBlocksPerRead = 32;

// What the tracks before the next writable one recorded.
std::vector<iso::RecordedRange> recordedRanges(transport::Drive& drive, int16_t tracks) {
    std::vector<iso::RecordedRange> ranges;
    // The last track number is the next writable one, so it is left out: with tracks at 3, tracks
    // 1 and 2 are asked.
    for (int16_t n = 1; n < tracks; ++n) {
        const mmc::TrackAnswer t = mmc::ReadTrack(drive, uint32_t(n));
        if (!t.reply || t.track.blank || t.track.size == 0) continue;
        // Summed in 64 bits so that it cannot wrap; the end is exclusive, so start 0 and size 300
        // give 0 to 300.
        const int64_t end = int64_t(t.track.start) + t.track.size;
        if (end > INT32_MAX) continue;
        ranges.push_back({int32_t(t.track.start), int32_t(end)});
    }
    return ranges;
}

// The start of the last complete session: the TOC's session information, else the last recorded track.
std::optional<int32_t> lastSessionStart(transport::Drive& drive, const std::vector<iso::RecordedRange>& ranges) {
    std::array<uint8_t, kSessionInfoLength> answer{};
    const transport::Reply toc = mmc::ReadTOC(drive, kTocFormatSessionInfo, false, 0, answer, kSessionInfoLength);
    if (toc && mmc::delivered(toc, answer, kSessionInfoLength).size() >= size_t(kSessionInfoLength)) {
        const uint32_t start = bytes::getBe32(&answer[8]);
        // A start that does not fit a signed block number, such as 0xFFFFFFFF, falls through to
        // the recorded tracks.
        if (start <= uint32_t(INT32_MAX)) return int32_t(start);
    }
    if (ranges.empty()) return std::nullopt;
    return ranges.back().start;
}

}  // namespace

EarlierSession keepEarlierSession(transport::Drive& drive, const info::clsCDInf& cd, iso::clsISO9660Writer& image) {
    EarlierSession out;
    const std::string name = "drive " + std::string(1, drive.letter());
    const std::vector<iso::RecordedRange> ranges = recordedRanges(drive, cd.Tracks());
    const std::optional<int32_t> start = lastSessionStart(drive, ranges);
    if (!start) {
        out.refusal = name + " did not tell where the disc's last session starts";
        return out;
    }
    out.sessionStart = *start;
    const iso::DiscBlockReader read = [&drive](int32_t block, int32_t count, std::span<uint8_t> into, std::string& why) {
        for (int32_t done = 0; done < count;) {
            // A request for 70 blocks goes out as reads of 32, 32 and 6, each placed behind the
            // blocks already read.
            const int32_t n = std::min(kBlocksPerRead, count - done);
            const transport::Reply r =
                mmc::ReadBlocks(drive, block + done, n, into.subspan(size_t(done) * mmc::kUserDataBlock));
            if (!r) {
                why = "READ(10) of block " + std::to_string(block + done) + ": " + r.describe();
                return false;
            }
            done += n;
        }
        return true;
    };
    const iso::SessionReading reading = iso::readRecordedSession(read, *start, ranges);
    if (!reading.iso9660) {
        out.refusal = "the disc in " + name + ": " + reading.refusal;
        return out;
    }
    out.names = reading.session.names;
    out.kept = image.KeepRecordedSession(reading.session);
    return out;
}

}  // namespace velmora::burn
