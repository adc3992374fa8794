/*
 * Blanks a disc for the command line and turns the outcome into an exit code. blankDisc starts the
 * blank, then runs the event loop, where progress events feed BlankDisplay and a timed check looks
 * for a stop signal. The loop ends when the control is idle again or a signal was seen, and what
 * the display and the watch have stored by then decides the message and the code.
 */
#include "cli/blanking.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/stop_signal.h"
#include "cli/wording.h"

namespace velmora::cli {

namespace {

constexpr int32_t kSignalCheckMs = 20;

// "1:05 left", from the share done so far and the time it took.
std::string timeLeft(int percent, double seconds) {
    // No estimate without progress to divide by, at the end, or within the first second, when the
    // share done says little about the pace.
    if (percent <= 0 || percent >= 100 || seconds < 1) return {};
    // 25 percent after 30 seconds gives 30 * 75 / 25 = 90, shown as "1:30 left"; the 0.5 rounds to
    // the nearest second.
    const long left = long(seconds * (100 - percent) / percent + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld left", left / 60, left % 60);
    return text;
}

class BlankDisplay : public control::EventSink {
public:
    BlankDisplay(bool full, std::string drive) : full_(full), drive_(std::move(drive)), bar_("blanking", stderr) {}
    // The first progress: the drive took the blank.
    void BurnProgress(int16_t nPercent) override {
        // Printed once, ahead of the first bar update; a blank that fails before any progress
        // never announces how long it will take.
        if (!told_) {
            told_ = true;
            std::fprintf(stderr, "%s %s: %s\n", full_ ? "blanking the whole disc in" : "blanking", drive_.c_str(),
                         full_ ? "this takes about as long as writing the whole disc" : "this takes a minute or less");
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        bar_.update(nPercent, timeLeft(nPercent, seconds));
    }
    void Finished() override {
        bar_.finish();
        // Set here alone, so blankDisc takes a blank that ended without this event as failed and
        // reports the stored error.
        finished_ = true;
    }
    void Error(int32_t ErrNum, const std::string& ErrDescription) override {
        bar_.finish();
        number_ = ErrNum;
        text_ = withoutMemberPrefix(ErrDescription);
    }
    void stop() { bar_.finish(); }
    bool finished() const { return finished_; }
    int32_t number() const { return number_; }
    const std::string& text() const { return text_; }

private:
    bool full_;
    std::string drive_;
    bool told_ = false;
    ProgressBar bar_;
    // Counts from the display's construction, just before the blank is asked for, so time the
    // drive spends before its first progress is part of the estimate.
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool finished_ = false;
    int32_t number_ = 0;
    std::string text_;
};

// The watch for a signal while the blank runs. A check still waiting in the loop once the blank
// is over (the loop goes on, for the burn after it) finds `over` and touches nothing.
struct SignalWatch {
    // Neither pointer is owned. They are used only while `over` is false, which blankDisc ends
    // before it returns.
    control::cVelmora* velmora;
    control::EventLoop* loop;
    bool stopped = false;
    bool over = false;
};

void watchSignals(const std::shared_ptr<SignalWatch>& watch) {
    if (watch->over) return;
    if (StopOnSignal::requested()) {
        watch->stopped = true;
        return;
    }
    // Each check posts at most one successor, so a single one is pending at a time, and the chain
    // ends by itself once the control is idle.
    if (watch->velmora->burnState() != control::BurnState::Idle)
        watch->loop->postAfter(kSignalCheckMs, [watch] { watchSignals(watch); });
}

}  // namespace

int blankDisc(control::cVelmora& velmora, control::EventLoop& loop, const std::string& letter,
              const std::string& drive, bool full, const char* command) {
    StopOnSignal onSignal;
    BlankDisplay display(full, drive);
    // Set before the blank starts, so that an event raised during the call itself is not lost.
    velmora.setEventSink(&display);
    velmora.Blank(letter, full);
    // Shared with the posted checks, because one may still be queued when this function has
    // returned and its locals are gone.
    auto watch = std::make_shared<SignalWatch>(SignalWatch{&velmora, &loop});
    loop.postAfter(kSignalCheckMs, [watch] { watchSignals(watch); });
    loop.runUntil([&] { return watch->stopped || velmora.burnState() == control::BurnState::Idle; });
    watch->over = true;
    // The display is a local, and after a stop the blank is still running: its later events must
    // not reach a destroyed object.
    velmora.setEventSink(nullptr);
    // Tested before the display's outcome, since a blank left running has raised neither Finished
    // nor an error to report.
    if (watch->stopped) {
        display.stop();
        std::fprintf(stderr,
                     "velmora %s: stopped watching; a drive cannot stop a blank it began, so %s blanks on. "
                     "If the disc then reads as needing a blank (velmora info), blank it again\n",
                     command, drive.c_str());
        return kExitFailure;
    }
    if (!display.finished()) {
        std::fprintf(stderr, "velmora %s: %s (error %d)\n", command, display.text().c_str(), int(display.number()));
        // An invalid medium gets the drive's exit code, so a script can tell it from other
        // failures.
        return display.number() == control::kBurnErrInvalidMedium ? kExitDrive : kExitFailure;
    }
    // The result goes to stdout, while notices, the bar and errors go to stderr, so redirected
    // output holds just this line.
    std::printf("blanked the CD-RW in %s%s\n", drive.c_str(), full ? " (the whole disc)" : "");
    return kExitOk;
}

}  // namespace velmora::cli
