// Discs of the simulated recorder. A disc is a file pair: the data file DISC
// (sparse; user block N at byte N x 2048, so a first session is itself an ISO
// image) and its state DISC.json beside it (kind, ATIP, sessions, tracks, tray);
// DISC.lock beside them is the lock its recorders share (sim/disc_lock.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/msf.h"

namespace velmora::sim {

enum class MediumKind { None, CdR, CdRw, CdRom, Dvd };

const char* mediumKindName(MediumKind kind);  // "none", "cd-r", "cd-rw", "cd-rom", "dvd"
// The kind a name of mediumKindName stands for; nothing for any other text.
std::optional<MediumKind> mediumKindFromName(const std::string& name);

// What `createDisc` makes.
struct DiscSpec {
    MediumKind kind = MediumKind::CdR;
    // CD-R/CD-RW: nominal size, the ATIP last possible start of lead-out (74, 80 or 90 minutes).
    int minutes = 80;
    // CD-R/CD-RW: ATIP start of lead-in (names the blank's maker); default 97:26:66 (CD-R), 97:15:35 (CD-RW).
    std::optional<Msf> leadIn;
    // CD-ROM/DVD: the image whose blocks are the disc's content (a DVD without one is an empty DVD-R).
    std::string contentImage;
    // DVD book type (READ DISC STRUCTURE format 00h byte 4 bits 7-4): 0 DVD-ROM, 2 DVD-R, 3 DVD-RW, 9 DVD+RW, 10 DVD+R.
    uint8_t dvdBookType = 2;
    bool trayOpen = false;
    std::vector<FaultRule> faults;   // stored with the disc, applied by every recorder that opens it
};

// Makes the disc files at `path` (and `path`.json), replacing existing ordinary files
// (never a link, device or FIFO). Throws velmora::Failure naming the file on a bad
// spec, an I/O failure, or while a recorder is writing the disc.
void createDisc(const std::string& path, const DiscSpec& spec);

// ATIP last possible start of lead-out for a nominal size in minutes (74, 80, 90); -1 for others.
int32_t lastLeadOutForMinutes(int minutes);

struct TrackRecord {
    int session = 1;
    int32_t start = 0;
    int32_t size = 0;        // blocks, including the run-out
    uint8_t control = 4;     // Q control nibble: 4 data uninterrupted, 5 incremental
    uint8_t dataMode = 1;    // 1 mode 1, 2 mode 2
    uint8_t runOut = 2;      // unreadable blocks at the end (2 for TAO, 0 pressed)
};

struct SessionRecord {
    int firstTrack = 1, lastTrack = 1;
    int32_t leadIn = 0;       // lead-in start
    int32_t leadOut = 0;      // lead-out start (A)
    uint8_t multiSession = 0; // page 05h field at close: 00b finalize, 01b finalize B0=FF, 11b next allowed
    uint8_t format = 0;       // session format (disc type of A0 PSEC): 00h, 10h, 20h
};

// The track being written: accepted blocks not yet closed.
struct OpenTrack {
    int32_t start = 0;
    int32_t recorded = 0;
    uint8_t control = 4;
    uint8_t dataMode = 1;
    bool test = false;       // test write: nothing reaches the disc
    bool failed = false;     // ended by an underrun without protection
};

struct DiscState {
    MediumKind kind = MediumKind::CdR;
    int32_t atipLeadIn = -11634;        // 97:26:66
    int32_t atipLastLeadOut = 359849;   // 79:59:74
    std::vector<SessionRecord> sessions;   // closed sessions
    std::vector<TrackRecord> tracks;       // complete tracks, numbered from 1
    std::optional<OpenTrack> openTrack;
    bool finalized = false;
    // A blank began and has not ended (the drive lost power or its host went away meanwhile):
    // the disc holds nothing readable and takes no write until it is blanked again. It reads as
    // complete with no session, as such a disc does in a drive.
    bool blankUnfinished = false;
    bool trayOpen = false;
    // The process whose PREVENT MEDIUM REMOVAL holds the tray locked; 0 when none does. The lock
    // is the drive's, seen by every process, and goes with the process, as a drive's lock goes
    // when its last opener closes it.
    int32_t lockedBy = 0;
    uint8_t dvdBookType = 2;
    std::vector<FaultRule> faults;

    bool present() const { return kind != MediumKind::None; }
    bool recordable() const { return kind == MediumKind::CdR || kind == MediumKind::CdRw; }
    bool isCd() const { return kind == MediumKind::CdR || kind == MediumKind::CdRw || kind == MediumKind::CdRom; }
    // A recordable disc with room for another track (not finalized).
    bool writable() const { return recordable() && !finalized; }
    bool blank() const { return recordable() && sessions.empty() && tracks.empty() && !openTrack && !blankUnfinished; }
    int closedSessions() const { return int(sessions.size()); }
    // Number of the session being written (one past the closed ones); 0 when finalized or pressed.
    int openSession() const { return writable() ? closedSessions() + 1 : 0; }
    // Complete tracks in the open session.
    int tracksInOpenSession() const;
    // Number of the incomplete or invisible track (one past the complete ones).
    int nextTrackNumber() const { return int(tracks.size()) + 1; }
    // Start of the next track when nothing is written yet: the invisible track's address.
    int32_t nextTrackStart() const;
    // Next writable address: inside the open track, else the invisible track's start.
    int32_t nextWritableAddress() const;
    // Lead-in start of the open session (first: ATIP lead-in; later: A + 6750 or A + 2250).
    int32_t openSessionLeadIn() const;
    // Free blocks from the next writable address to the last possible lead-out start (>= 0).
    int32_t freeBlocks() const;
    // Lead-out start of the last closed session, or of the content of a pressed disc; 0 if none.
    int32_t lastLeadOut() const { return sessions.empty() ? 0 : sessions.back().leadOut; }
    // Highest block a READ may address on this disc (exclusive).
    int32_t addressableEnd() const;
    // End (exclusive) of the run of recorded blocks that starts at `lba`; `lba` itself when
    // that block holds no data (run-out, gap, unrecorded area).
    int32_t readableEnd(int32_t lba) const;
    // Which complete track holds `lba`, as an index into `tracks`; -1 if none.
    int trackIndexAt(int32_t lba) const;
    // End (exclusive) of the blocks that hold data: what the data file must contain.
    int32_t recordedEnd() const;
};

// Largest block address a disc of this kind can hold: a CD's MSF time line ends at
// 89:59:74 (later minutes name the lead-in), a DVD holds at most two layers.
int32_t addressLimit(MediumKind kind);

// Loads DISC.json of the disc `path`. Throws velmora::Failure naming the file when
// it is missing (53), or cannot be parsed, is larger than a state can be, describes
// an impossible disc or records blocks its data file does not hold (75).
DiscState loadDiscState(const std::string& path);
// Writes DISC.json durably and safely (common/safe_file.h).
void saveDiscState(const std::string& path, const DiscState& state);
// Largest DISC.json accepted: 99 tracks and sessions with fault rules need a few kB.
inline constexpr int64_t kMaxStateFileBytes = 1 << 20;

std::string stateFilePath(const std::string& discPath);

}  // namespace velmora::sim
