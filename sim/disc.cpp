/*
 * Derives a simulated disc's addresses from its closed tracks, sessions and open track, and makes
 * new discs. The address queries store nothing: each works from the current records, so closing a
 * track or session moves the results at once. createDisc() checks the medium's description, fills
 * the data file under the disc's locks, commits it and then saves the state beside it.
 */
#include "sim/disc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/failure.h"
#include "common/safe_file.h"
#include "sim/data_file.h"
#include "sim/disc_lock.h"

namespace velmora::sim {

namespace {
// Session-to-session spacing of a multi-session CD (lead-out, lead-in, pre-gap in blocks).
constexpr int32_t kFirstLeadOut = 6750, kLaterLeadOut = 2250, kLaterLeadIn = 4500, kPregap = 150;
// Capacity of a single-layer DVD when no content is given, and of a dual-layer one.
constexpr int32_t kDvdBlocks = 2295104, kDualLayerDvdBlocks = 4173824;
}  // namespace

int32_t addressLimit(MediumKind kind) {
    return kind == MediumKind::Dvd ? kDualLayerDvdBlocks : msfToLba({89, 59, 74});
}

const char* mediumKindName(MediumKind kind) {
    switch (kind) {
    case MediumKind::None: return "none";
    case MediumKind::CdR: return "cd-r";
    case MediumKind::CdRw: return "cd-rw";
    case MediumKind::CdRom: return "cd-rom";
    case MediumKind::Dvd: return "dvd";
    }
    return "none";
}

// Compares with the names mediumKindName() gives, so the two directions cannot disagree; the match
// is case-sensitive, and a new kind must be added to this list too.
std::optional<MediumKind> mediumKindFromName(const std::string& name) {
    for (MediumKind k : {MediumKind::None, MediumKind::CdR, MediumKind::CdRw, MediumKind::CdRom, MediumKind::Dvd})
        if (name == mediumKindName(k)) return k;
    return std::nullopt;
}

namespace {

// The ATIP lead-in start of typical blanks: a CD-RW, a 74-minute CD-R, an 80- or 90-minute CD-R.
Msf defaultLeadIn(const DiscSpec& spec) {
    // The minutes count for a CD-R only; a CD-RW gets this start whatever its length.
    if (spec.kind == MediumKind::CdRw) return Msf{97, 15, 35};
    return spec.minutes == 74 ? Msf{97, 24, 1} : Msf{97, 26, 66};
}

}  // namespace

// Returns -1 for any other length, which createDisc() turns into an error.
int32_t lastLeadOutForMinutes(int minutes) {
    switch (minutes) {
    case 74: return msfToLba({74, 43, 1});
    case 80: return msfToLba({79, 59, 74});
    case 90: return msfToLba({89, 59, 74});
    default: return -1;
    }
}

int DiscState::tracksInOpenSession() const {
    int session = openSession();
    return int(std::count_if(tracks.begin(), tracks.end(), [&](const TrackRecord& t) { return t.session == session; }));
}

int32_t DiscState::nextTrackStart() const {
    // The size of a closed track includes its run-out. A minimal track at 0 has size 302, so the
    // next one starts at 302 + 150 = 452.
    if (tracksInOpenSession() > 0) return tracks.back().start + tracks.back().size + kPregap;
    if (sessions.empty()) return 0;
    int32_t a = sessions.back().leadOut;
    // The first lead-out is longer than later ones. With a lead-out at 10000, the second session's
    // track starts at 10000 + 6750 + 4500 + 150 = 21400; after a later session it would be 16900.
    return sessions.size() == 1 ? a + kFirstLeadOut + kLaterLeadIn + kPregap : a + kLaterLeadOut + kLaterLeadIn + kPregap;
}

int32_t DiscState::nextWritableAddress() const {
    // An open track must be continued exactly where it ends, and test writes count here as well,
    // so they advance like real ones.
    return openTrack ? openTrack->start + openTrack->recorded : nextTrackStart();
}

int32_t DiscState::openSessionLeadIn() const {
    if (sessions.empty()) return atipLeadIn;
    // The lead-in follows the previous lead-out directly: 10000 + 6750 = 16750, which is 4650
    // blocks before the track start that nextTrackStart() gives.
    return sessions.back().leadOut + (sessions.size() == 1 ? kFirstLeadOut : kLaterLeadOut);
}

int32_t DiscState::freeBlocks() const {
    if (!writable()) return 0;
    // The gap after a track or session can carry the next address past the end, hence the clamp.
    // Run-out is not deducted here; write10() accounts for it.
    return std::max<int32_t>(0, atipLastLeadOut - nextWritableAddress());
}

int32_t DiscState::addressableEnd() const {
    // A recordable disc is addressable up to its capacity even where nothing is recorded;
    // readUserData() uses this to tell an unrecorded block from an address out of range.
    if (recordable()) return atipLastLeadOut;
    return tracks.empty() ? 0 : tracks.back().start + tracks.back().size;
}

// Gives a zero-based index into the closed tracks, run-out included, or -1 for gaps and for the
// open track.
int DiscState::trackIndexAt(int32_t lba) const {
    for (size_t i = 0; i < tracks.size(); ++i)
        if (lba >= tracks[i].start && lba < tracks[i].start + tracks[i].size) return int(i);
    return -1;
}

// Returns `lba` itself when that block is unreadable, so the caller's difference is a run of zero.
// For a track at 0 of size 302 with run-out 2, block 299 gives 300 and block 300 gives 300.
int32_t DiscState::readableEnd(int32_t lba) const {
    if (int i = trackIndexAt(lba); i >= 0) {
        int32_t end = tracks[size_t(i)].start + tracks[size_t(i)].size - tracks[size_t(i)].runOut;
        return lba < end ? end : lba;
    }
    // Blocks of an unclosed track can be read back already, except in a test write, which stores
    // no data.
    if (openTrack && !openTrack->test && lba >= openTrack->start && lba < openTrack->start + openTrack->recorded)
        return openTrack->start + openTrack->recorded;
    return lba;
}

int32_t DiscState::recordedEnd() const {
    int32_t end = 0;
    for (const TrackRecord& t : tracks) end = std::max(end, t.start + t.size - t.runOut);
    // A test write records nothing, so it must not move the end.
    if (openTrack && !openTrack->test) end = std::max(end, openTrack->start + openTrack->recorded);
    return end;
}

std::string stateFilePath(const std::string& discPath) { return discPath + ".json"; }

namespace {

[[noreturn]] void badSpec(const std::string& path, const std::string& why) {
    raise(kInvalidArgument, "sim disc", "cannot make disc " + path + ": " + why);
}

// Copies an image into the data file block by block, leaving all-zero blocks as holes.
int32_t copyContent(const std::string& image, DataFile& data, int32_t limit) {
    std::ifstream in(image, std::ios::binary);
    if (!in) raise(kFileNotFound, "sim disc", "cannot open image " + image + ": " + std::strerror(errno));
    std::vector<uint8_t> chunk(256 * kBlockSize);
    int32_t lba = 0;
    while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size()));
        size_t got = size_t(in.gcount());
        if (got == 0) break;
        // A partial last block is rounded up and padded: 5000 bytes become 3 blocks, the last 1144
        // bytes zero.
        size_t blocks = (got + kBlockSize - 1) / kBlockSize;
        std::fill(chunk.begin() + long(got), chunk.begin() + long(blocks * kBlockSize), 0);
        for (size_t b = 0; b < blocks; ++b) {
            const uint8_t* p = chunk.data() + b * kBlockSize;
            if (std::any_of(p, p + kBlockSize, [](uint8_t v) { return v != 0; }))
                data.write(lba + int32_t(b), std::span<const uint8_t>(p, kBlockSize));
        }
        lba += int32_t(blocks);
        // Checked after the chunk is written, so up to 256 blocks beyond the limit may reach the
        // file; the throw then keeps createDisc() from committing it.
        if (lba > limit) raise(kInvalidArgument, "sim disc", "image " + image + " is larger than the disc can hold");
    }
    // The loop ends alike at the end of the image and on a read error; only this tells them apart.
    if (in.bad()) raise(kPathFileAccess, "sim disc", "cannot read image " + image);
    // Trailing zero blocks were never written, so the file is extended here to its full length.
    data.truncate(int64_t(lba) * kBlockSize);
    return lba;
}

// Describes the content as one mode-1 data track from block 0 in one session, with the lead-out
// right behind it and no run-out, so the track is readable to its last block.
void addPressedContent(DiscState& state, int32_t blocks) {
    state.tracks.push_back(TrackRecord{1, 0, blocks, 4, 1, 0});
    state.sessions.push_back(SessionRecord{1, 1, state.atipLeadIn, blocks, 0, 0});
    state.finalized = true;
}

}  // namespace

void createDisc(const std::string& path, const DiscSpec& spec) {
    DiscState state;
    state.kind = spec.kind;
    state.trayOpen = spec.trayOpen;
    state.faults = spec.faults;
    state.dvdBookType = spec.dvdBookType;
    bool recordable = spec.kind == MediumKind::CdR || spec.kind == MediumKind::CdRw;
    if (recordable) {
        state.atipLastLeadOut = lastLeadOutForMinutes(spec.minutes);
        if (state.atipLastLeadOut < 0) badSpec(path, "minutes must be 74, 80 or 90");
        Msf leadIn = spec.leadIn.value_or(defaultLeadIn(spec));
        // By the CD convention, times from minute 90 on lie before block 0; the lead-in length
        // computed in closeTrackSession() relies on that.
        if (leadIn.m < 90) badSpec(path, "the lead-in start must be at minute 90 or later (" + formatMsf(leadIn) + ")");
        state.atipLeadIn = msfToLba(leadIn);
        if (!spec.contentImage.empty()) badSpec(path, "a recordable disc starts blank; an image makes a CD-ROM");
    }
    if (spec.kind == MediumKind::CdRom && spec.contentImage.empty()) badSpec(path, "a CD-ROM needs an image");
    if (spec.kind == MediumKind::Dvd && spec.dvdBookType > 15) badSpec(path, "DVD book type must be 0-15");
    // Replacing a disc is one change of it, like any command's, and never under a burn.
    DiscLock lock(path);
    CommandLock command(lock);
    if (lock.writeHeldElsewhere()) raise(kPathFileAccess, "sim disc", "cannot make disc " + path + ": it is being written");
    SafeFile file(path, "sim disc");
    // This DataFile borrows the descriptor and does not close it, so `file` must outlive it.
    DataFile data(path, file.fd());
    if (spec.kind == MediumKind::CdRom || spec.kind == MediumKind::Dvd) {
        // This default stands only for a DVD without an image, since a CD-ROM without one was
        // refused above.
        int32_t blocks = kDvdBlocks;
        if (spec.contentImage.empty())
            data.truncate(int64_t(blocks) * kBlockSize);   // an empty DVD-R reads as zeros, as a hole
        else
            blocks = copyContent(spec.contentImage, data, addressLimit(spec.kind));
        if (blocks == 0) badSpec(path, "the image " + spec.contentImage + " is empty");
        addPressedContent(state, blocks);
    }
    file.commit();
    // The state is saved after the data it describes is committed, with both locks still in scope.
    saveDiscState(path, state);
}

}  // namespace velmora::sim
