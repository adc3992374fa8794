// What a host learns of a burn beyond the control's events: the plan read
// before it (drive, disc, room against what the file list needs), the account
// of the last burn job, and the reading back of what it recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::control {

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

// What a burn onto one drive would meet. A host (the velmora command) refuses
// a burn that cannot succeed before anything is written.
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
    // The refusal is a session a burn that did not finish left open (closeLastSession closes it).
    bool sessionLeftOpen = false;
};

// The last burn job, as the writer left it.
struct BurnReport {
    int32_t result = -1;                     // the writer's result code; -1 when the job did not reach it
    bool succeeded() const { return result == 10; }
    std::string problem;                     // what went wrong with a file or the medium, naming it
    std::string driveAnswer;                 // the command that failed and the drive's sense, in words
    std::vector<std::string> missingFiles;   // files gone or changed before the burn started
    std::vector<std::string> changedFiles;   // files that changed while they were sent (sent as recorded)
    int32_t startBlock = 0;                  // where the track started
    int32_t blocks = 0;                      // blocks sent
};

// The closing of a session that a burn left open.
struct SessionClose {
    bool closed = false;
    std::string problem;                     // why not, naming the drive and with its answer
};

struct VerifyResult {
    bool ok = false;
    int32_t blocks = 0;                      // blocks read back and compared
    std::string problem;                     // the first difference or failed read, naming the blocks
};

}  // namespace velmora::control
