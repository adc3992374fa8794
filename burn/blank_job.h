// One blank of the CD-RW in one drive, from the check of its disc to the disc read
// again as blank: every host's blank is one of these (the control runs it for Blank,
// and with that the C interface, the automation object and the velmora command).
//
// A drive blanks on its own once it took the command: the job sends BLANK with Immed
// and watches the drive's progress indication, so a blank cannot be stopped part way.
// A blank that did not finish (the drive lost power, or was reset) leaves a disc that
// reads as complete with no session: the job and the burn's plan say it needs a blank.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/clock.h"
#include "transport/drive.h"

namespace velmora::burn {

// Error number of a blank the drive refused, did not finish, or ended with a disc that does not read as blank.
inline constexpr int32_t kBlankErrFailed = 25;

// How a blank ended.
struct BlankOutcome {
    bool blanked = false;
    std::string medium;         // "CD-RW", "CD-R", "no disc", ...
    std::string discStateBefore;  // "blank", "appendable", "closed"
    bool startedBlank = false;  // BLANK was sent and taken: the disc's old contents are gone
    int32_t errorNumber = 0;    // kBurnErrInvalidMedium (4) for a disc that cannot be blanked, kBlankErrFailed
    std::string problem;        // why not, naming the drive, with its answer in words
};

class BlankJob {
public:
    struct Settings {
        std::shared_ptr<transport::Drive> drive;
        bool full = false;      // the whole disc; else the minimal blank, which takes seconds
        Clock* clock = nullptr;
        // Between two looks at the drive.
        int32_t pollMs = 500;
    };
    struct Events {
        // The disc was checked and the drive took BLANK.
        std::function<void()> started;
        // The share done, 0-100, each time the drive's progress indication moves on a percent.
        std::function<void(int16_t percent)> progress;
    };
    BlankJob(Settings settings, Events events) : settings_(std::move(settings)), events_(std::move(events)) {}
    BlankOutcome run();
    // From any thread: the job stops watching at its next look (the drive blanks on) and ends
    // without further events; its outcome says the blank was left to the drive.
    void stopWatching() { stopWatching_ = true; }

private:
    Settings settings_;
    Events events_;
    std::atomic<bool> stopWatching_ = false;
};

// Whether a disc the drive reads as complete with no session is one a blank left unfinished.
bool needsBlank(int32_t mediaStatus, int32_t sessions);

}  // namespace velmora::burn
