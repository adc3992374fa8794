// One file list onto several drives at once: a burn job (burn/job.h) per drive,
// side by side, each reading its files through one shared reader
// (burn/shared_reads.h), so that every file is read once for all of them.
//
// Every drive's plan is read before anything is written (its medium, its room, a
// session left open). A drive whose plan refuses is named; the run is refused
// then, or (skipUnready) goes on without it. Each drive gets its own image builder
// made from the same inputs with one date: discs that start at the same block
// (blanks) get the same session, an appendable disc its own header for its next
// writable address. A drive that fails while writing ends its own job, with its
// own outcome and clean-up, and the others go on; cancel() stops all of them,
// each as a single burn's cancel does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "burn/job.h"
#include "burn/report.h"
#include "burn/shared_reads.h"
#include "common/clock.h"

namespace velmora::iso {
class clsISO9660Writer;
}

namespace velmora::burn {

class DuplicateJob {
public:
    struct Settings {
        std::vector<std::string> drives;   // drive letters as the drive manager knows them
        std::vector<std::string> inputs;   // files, and folders with their whole tree, into the root
        // Sets the identifiers of each drive's image builder (called once per drive, before its plan).
        std::function<void(iso::clsISO9660Writer&)> describe;
        BurnOptions options;               // testMode, closeDisc, joliet and verify count; the image is streamed
        int32_t speed = 65535;             // kB/s; 65535 asks each drive for its highest
        bool eject = true;
        bool skipUnready = false;          // leave out drives whose plan refuses, rather than refuse the run
        SharedReads::Limits ring;
        Clock* clock = nullptr;
    };
    // Error: a problem the burn goes on after (a refused write speed); Failed: the drive's job ended
    // without success, and `text` says why.
    enum class EventKind { Planned, LeftOut, StartWriting, Progress, Closing, Finished, Error, Failed };
    struct Event {
        size_t drive = 0;                  // index into Settings::drives
        std::string letter;
        EventKind kind = EventKind::Planned;
        int16_t percent = 0;               // Progress
        int32_t number = 0;                // Error: its number; Failed: the writer's result code
        std::string text;                  // Error, LeftOut: why
        const BurnPlan* plan = nullptr;    // Planned, LeftOut
    };
    // Called on the drives' threads, one event at a time.
    using EventSink = std::function<void(const Event&)>;

    enum class Result { Succeeded, Failed, LeftOut, Stopped };
    struct DriveOutcome {
        std::string letter;
        Result result = Result::LeftOut;
        BurnPlan plan;
        int32_t writerResult = -1;         // the writer's result code; -1 when it did not run
        int32_t startBlock = 0, blocks = 0;
        std::optional<VerifyResult> verified;
        std::string problem;               // why it failed or was left out, naming the drive's answer
        int64_t ownReadBytes = 0;          // bytes it read itself, having fallen behind the shared ring
    };
    struct Outcome {
        // Nothing was written: a drive's plan refused (without skipUnready), no drive was ready,
        // or an input cannot be added. `refusal` says why.
        bool refused = false;
        std::string refusal;
        std::vector<DriveOutcome> drives;  // in the order of Settings::drives
        SharedReads::Stats reads;
        int64_t ringBoundBytes = 0;
        bool allSucceeded() const;
        bool anySucceeded() const;
    };

    DuplicateJob(Settings settings, EventSink events);
    ~DuplicateJob();
    Outcome run();
    // From any thread: every drive's job stops as a single burn's cancel does.
    void cancel();

private:
    std::shared_ptr<iso::clsISO9660Writer> makeImage();
    void tell(Event event);

    Settings settings_;
    EventSink events_;
    std::mutex mutex_;        // jobs_ and cancelled_
    std::mutex eventMutex_;   // one event at a time
    std::vector<std::shared_ptr<BurnJob>> jobs_;
    bool cancelled_ = false;
};

// The result of a drive in words: "ok", "failed", "left out", "stopped".
const char* resultName(DuplicateJob::Result result);

}  // namespace velmora::burn
