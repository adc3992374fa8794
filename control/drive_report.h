// What the velmora command shows of drives and discs, read once from the drive
// and handed over as plain records: the drive a DRIVE argument names, the list
// of drives, one drive's report (identity, capabilities, speeds, the disc in
// it) and its speed lists. Nothing here prints; the command renders the records
// as text or JSON. A record says which facts the drive gave: a drive that
// refuses its capabilities page has no capabilities shown as if it had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace velmora::control {

// A drive as a person names it: a letter ("E", "e:"), a device path ("/dev/sr0") or sim:DISC.
struct NamedDrive {
    std::string letter;    // "E"
    std::string device;    // "/dev/sr0", "sim:/tmp/blank.disc"; empty when no drive has the letter
    std::string problem;   // why it cannot be used ("cannot open /dev/sr0: ...", "not a drive (...)")
    std::string remedy;    // what to do about the problem; may be empty

    bool exists() const { return !device.empty(); }
    bool usable() const { return exists() && problem.empty(); }
};

// Looks the drive up once (attaching a device path or sim:DISC to a letter) and opens it. Only
// device nodes and simulated recorders are opened: a plain file has its problem and stays
// untouched. Raises an invalid-argument failure (5) for text that names no drive.
NamedDrive nameDrive(const std::string& argument);

// Sends the drive commands through the ASPI library from now on; False when it cannot be loaded.
bool useAspi();
// The name the ASPI library is loaded by ("libwnaspi32.so", "wnaspi32.dll").
std::string aspiLibraryName();

// What the drive at `letter` answered to its last command, in words ("2/3A/02 not ready: ...").
std::string lastDriveAnswer(const std::string& letter);

// One line of the drive list.
struct ListedDrive {
    NamedDrive drive;
    std::string vendor, product, revision;   // INQUIRY identification, padding blanks dropped
    std::optional<int> hostAdapter, target;  // the ASPI address, when listed through ASPI
    std::optional<bool> writesCDR;           // nothing when the drive does not give its capabilities page
};

// Every CD/DVD drive, after attaching the drives `named` (device paths or sim:DISC), each read
// with INQUIRY and its capabilities page and nothing that changes a drive's mode. With `aspi` the
// commands go through the ASPI library and each drive has its address; nothing when that library
// cannot be loaded. Raises failure 5 for an entry of `named` that names no drive.
std::optional<std::vector<ListedDrive>> listDrives(const std::vector<std::string>& named, bool aspi);

// A drive as the drive information reads it.
struct DriveFacts {
    std::string vendor, product, revision;   // padding blanks dropped
    std::string interfaceName;               // "SCSI", "ATAPI", "IEEE 1394", "USB", "other"
    int hostAdapter = 0, target = 0;
    bool trayClosed = false, locked = false, discPresent = false;
    // Whether the drive gave its capabilities page. Without it the fields up to the speeds are
    // the library's fallbacks (a caddy, 0 KB of buffer), no facts about the drive.
    bool capabilitiesReported = false;
    std::string loading;                     // "caddy", "tray", "pop-up", "changer", "other"
    bool lockable = false;
    std::vector<std::string> reads, writes, writeModes;   // "CD-R", ...; "track at once", ...
    int32_t readCapabilities = 0, writeCapabilities = 0;  // the bit sets behind them
    bool analogAudio = false, accurateAudioStream = false;
    int32_t bufferKB = 0;
    int32_t readSpeedMax = 0, readSpeedCurrent = 0, writeSpeedMax = 0, writeSpeedCurrent = 0;  // kB/s
    std::optional<std::vector<int16_t>> writeSpeeds;   // as the drive lists them; nothing when it gives none
    std::vector<int16_t> readSpeeds;
    int32_t idleTimer100ms = 0, standbyTimer100ms = 0, spinDownMs = 0;
};

// The disc in a drive that is ready.
struct DiscFacts {
    std::string kind;          // "CD-R", "CD-RW", "CD-ROM", "DVD-ROM", ... or "unknown"
    int32_t mediaType = 0;     // the media type code behind it
    bool cd = true;            // a CD, not a DVD
    bool recordableCD = false; // a CD-R or CD-RW: its maker and ATIP are known
    std::string state;         // "blank", "appendable", "closed", "other"
    std::string lastSession;   // "empty", "incomplete", "complete", "damaged"
    // What a burn that did not finish left open ("track 1 was left open while it was written");
    // empty when nothing was. Such a disc takes no further session until that one is closed.
    std::string leftOpen;
    bool blank = false;
    int sessions = 0;          // as the drive counts them, the open one included
    int closedSessions = 0;
    int tracks = 0;            // as the drive counts them: the empty next track of an open disc included
    // As the disc holds them: a session left open with a track in it counts, the empty one after
    // the closed sessions does not; a track left open counts, the empty next track does not.
    int sessionsOnDisc = 0;
    int tracksOnDisc = 0;
    // Room of the next track of a blank or appendable disc, and its playing time; -1 when none.
    int64_t freeBytes = -1;
    int64_t freeSeconds = -1;
    // A CD-RW that reads as complete with no session: a blank of it did not finish.
    bool needsBlank = false;
    bool erasable = false;
    double usedBytes = 0;      // -1 when the drive cannot tell
    int64_t usedSeconds = 0;   // playing time of usedBytes on a CD, seconds rounded down
    int32_t capacityBytes = 0;
    int32_t capacityMinutes = 0;   // whole minutes up to the end of the last possible lead-out
    std::string maker;             // of the blank, as the manufacturer table names it
    bool makerKnown = false;
    std::string leadIn, leadOut;   // ATIP start of lead-in and last possible lead-out, "MM:SS:FF"
};

struct DiscReport {
    bool ready = false;          // a disc is in and spun up
    bool trayOpen = false;
    bool present = false;        // a disc is in (it may not be ready)
    std::string problem;         // ready, but the disc could not be described
    std::optional<DiscFacts> facts;
};

struct DriveReport {
    NamedDrive drive;            // a problem here means nothing below was read
    DriveFacts facts;
    DiscReport disc;
};

// The drive nameDrive gave, read once: a drive that cannot be used, or does not answer INQUIRY
// as a CD/DVD drive, has its problem and gets no further command. Reading a drive sends MODE
// SELECT probes of the write modes; the drive keeps the last one it accepts.
DriveReport reportDrive(const NamedDrive& drive, Clock& clock = realClock());

struct SpeedsReport {
    NamedDrive drive;
    std::optional<std::vector<int16_t>> write;   // nothing when the drive gives no capabilities page
    std::vector<int16_t> read;
};

// The write and read speeds the drive offers for the disc in it (after letting it spin up);
// a drive that cannot be used has its problem, as with reportDrive.
SpeedsReport reportSpeeds(const NamedDrive& drive, Clock& clock = realClock());

}  // namespace velmora::control
