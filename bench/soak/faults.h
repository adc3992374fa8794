// The faults the burn soak injects, each with what the component promises when
// it meets it: the result codes WriteISOtoCD may give, and whether the drive's
// SET CD SPEED refusal shows as Error 18.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>

namespace velmora::soak {

enum class FaultKind {
    None,
    WriteError,        // 3/0C/00 at a block inside the track
    MediumRemoved,     // the disc leaves the drive at a block inside the track
    PowerLoss,         // the drive loses power at a block inside the track
    BufferBusy,        // WRITEs answer 2/04/08 for a while (paced drive: its buffer holds data)
    BusyEmptyBuffer,   // a WRITE answers 2/04/08 while the buffer is empty (unpaced drive)
    BecomingReady,     // the first commands answer 2/04/01, as after a load
    RefuseCommand,     // one opcode answers 5/20/00 every time
    RefusePage,        // MODE SENSE/SELECT of one page refused
    CloseTrackFails,
    CloseSessionFails,
    CancelArmed,       // the host cancels between Burn and the timer's tick
    CancelStarting,    // ... in its StartBurning handler, before the first block
    CancelWriting,     // ... at a random BurnProgress
    CancelClosing,     // ... in its ClosingSession handler
    FullDisk,          // the file system under the disc's data file fills up inside the track
    FileChangedBefore, // a host file vanishes, shrinks or grows between FileAdd and Burn
    FileChangedDuring, // ... in the StartBurning handler, before it is sent
    FullTempFolder,    // the temporary folder's file system has no room for the image
    MissingTempFolder, // the temporary folder is not there
    kCount
};

struct Fault {
    FaultKind kind = FaultKind::None;
    int64_t block = -1;      // WriteError, MediumRemoved, PowerLoss, FullDisk: a block of the track
    uint8_t opcode = 0;      // RefuseCommand
    uint8_t page = 0;        // RefusePage
    int count = 1;           // BufferBusy: WRITEs answered busy; BecomingReady: milliseconds
    int progressEvent = 0;   // CancelWriting: the BurnProgress event that cancels (1 = the first)
    int change = 0;          // FileChanged*: 0 the file vanishes, 1 it shrinks, 2 it grows
    bool paced = false;      // the drive burns at its speed on the soak's clock (its buffer fills)

    // Rules in the simulated recorder's text form (sim/faults.h); empty for host faults.
    std::string rules() const;
    std::string describe() const;
};

const char* kindName(FaultKind kind);

// Host faults need a small file system of the soak's own too.
bool needsSmallFs(FaultKind kind);

// A fault of `kind` for a track from `firstBlock` of `blocks` blocks that raises `progressEvents` BurnProgress.
Fault makeFault(FaultKind kind, std::mt19937_64& random, int64_t firstBlock, int64_t blocks, int progressEvents);

struct Promise {
    std::set<int32_t> results;   // WriteISOtoCD result codes; -1 = the writer is never called
    bool speedError = false;     // Error 18 comes first
    int raised = 0;              // the failure number the job raises (as the Error "FunBurn:..."), 0 none
    // The Error events the burn's plan may refuse with before anything is written (result -1).
    std::set<int32_t> refused = {};
    // Stopped before anything was written: Error 21 is the burn's one end.
    bool stopped = false;
};

Promise promiseFor(const Fault& fault, bool testMode);

}  // namespace velmora::soak
