// What a burn job is asked to do and what it tells: its options, the plan it
// reads from the drive and the disc before anything is written, and the
// numbers of the Error events its ends raise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::burn {

// Numbers of the Error events a burn raises.
inline constexpr int32_t kBurnErrClosingSession = 1;
inline constexpr int32_t kBurnErrClosingTrack = 2;
inline constexpr int32_t kBurnErrFileAccess = 3;
inline constexpr int32_t kBurnErrInvalidMedium = 4;
inline constexpr int32_t kBurnErrImage = 5;
inline constexpr int32_t kBurnErrDiscNotEmpty = 6;
inline constexpr int32_t kBurnErrTrackInfo = 7;     // where the track starts could not be read
inline constexpr int32_t kBurnErrSynchronizing = 8;
inline constexpr int32_t kBurnErrWriteParameters = 9;
inline constexpr int32_t kBurnErrWrite = 10;
inline constexpr int32_t kBurnErrSpeedNotSet = 18;  // the burn goes on at the drive's own speed
inline constexpr int32_t kBurnErrNoRoom = 19;       // the files do not fit the disc's free room
inline constexpr int32_t kBurnErrNoFiles = 20;      // the file list is empty
inline constexpr int32_t kBurnErrStoppedBeforeWriting = 21;  // stopped before the first block: the disc is as it was
inline constexpr int32_t kBurnErrFileChanged = 22;  // a file changed while it was burnt: the disc holds it otherwise
inline constexpr int32_t kBurnErrStopped = 23;      // stopped while writing: the session holds what was sent
inline constexpr int32_t kBurnErrLeftOpen = 24;     // the close failed: the disc holds a track or session left open

// Choices of a burn beyond what the automation interface offers; the defaults
// are the control's own burn (on the fly, real write, the disc left open for
// another session, primary names only).
struct BurnOptions {
    bool testMode = false;     // the drive goes through the motions, nothing is recorded
    bool wholeImage = false;   // build the whole image first, then send it as one file
    bool closeDisc = false;    // no room is left for a further session
    bool joliet = false;       // the session also carries Joliet names
    bool verify = false;       // keep a digest of what is sent, for verifyLastBurn
    // With wholeImage: where the image is kept after the burn; empty: it is deleted.
    std::string keepImageAt;
    // On an appendable disc, the new session lists the files of the last one again (at
    // their recorded blocks) besides the new files; off: it holds the new files alone.
    bool importEarlier = false;
    // An ISO 9660 image file to burn as it is instead of the file list (built for the disc's
    // next writable address); empty: the file list's image.
    std::string imageFile = {};
    bool playerSafe = false;   // the primary names in strict ISO 9660 level-2 form (iso9660_writer.h)
    bool jolietLong = false;   // Joliet names up to 103 characters instead of 64
};

// What a burn onto one drive meets, read before anything is written. A burn
// whose plan has a refusal writes nothing.
struct BurnPlan {
    bool drive = false;          // the drive answered as a CD/DVD drive
    bool writesCD = false;       // it writes CD-R or CD-RW
    std::string driveName;       // vendor, product and revision, blanks trimmed
    std::string medium;          // "CD-R", "CD-RW", "CD-ROM", "DVD", "no disc"
    std::string discState;       // "blank", "appendable", "closed"; empty without a disc
    int32_t nextWritable = 0;    // block where the new session's track starts
    int64_t freeBytes = 0;       // room of that track
    int64_t neededBytes = 0;     // the image the file list makes
    // Why the burn cannot succeed, naming the drive; empty when it may go ahead.
    std::string refusal;
    // The Error event the refusal raises (one of the numbers above); 0 without a refusal.
    int32_t refusalNumber = 0;
    // The refusal is a session a burn that did not finish left open (closeLastSession closes it).
    bool sessionLeftOpen = false;
    // Local files that are gone or no longer have the size they were added with.
    std::vector<std::string> missingFiles;
    // With importEarlier on an appendable disc: the last session was read (at block
    // earlierSessionStart, with earlierNames: "Joliet", "Rock Ridge" or "ISO 9660") and
    // the new session lists keptFiles of its files again. replacedFiles are earlier paths a
    // new file or folder takes the place of; leftOutFiles earlier entries that cannot be
    // listed again, each with the reason (a file beyond what its track recorded, say).
    // Burning an image file: its path and the block its addresses count from.
    std::string imageFile = {};
    int32_t imageStart = 0;
    bool importedEarlier = false;
    // The refusal is a last session that cannot be read as ISO 9660 (burning without import writes).
    bool earlierUnreadable = false;
    int32_t earlierSessionStart = 0;
    std::string earlierNames;
    int64_t keptFiles = 0;
    std::vector<std::string> replacedFiles;
    std::vector<std::string> leftOutFiles;
};

// The reading back of what a burn recorded.
struct VerifyResult {
    bool ok = false;
    int32_t blocks = 0;                      // blocks read back and compared
    std::string problem;                     // the first difference or failed read, naming the blocks
};

// The last burn job: its plan and how the writer left it.
struct BurnReport {
    int32_t result = -1;                     // the writer's result code; -1 when the job did not reach it
    bool succeeded() const { return result == 10; }
    BurnPlan plan;                           // what the job found before writing
    std::string problem;                     // what went wrong with a file or the medium, naming it
    std::string driveAnswer;                 // the command that failed and the drive's sense, in words
    std::vector<std::string> missingFiles;   // files gone or changed before the burn started
    std::vector<std::string> changedFiles;   // files that changed while they were sent (sent as recorded)
    int32_t startBlock = 0;                  // where the track started
    int32_t blocks = 0;                      // blocks sent
    std::string imagePath;                   // where a whole image was kept; empty when deleted
    // Stopped (Cancel, or the control destroyed) before the first block: nothing was written.
    bool stoppedBeforeWriting = false;
    // Stopped while writing: the closed session holds `sentFiles` whole, and of `unsentFiles`
    // (which its directory lists all the same) none or a part.
    bool stopped = false;
    std::vector<std::string> sentFiles, unsentFiles;
    // The track read back, when the burn was asked to verify and recorded all it was to send.
    std::optional<VerifyResult> verified;
};

}  // namespace velmora::burn
