/*
 * Burns one file list onto several drives at once and reports how each ended. burnMany() first
 * turns the arguments into a list of distinct drives, then prepares the control and its files, and
 * hands both to a duplication job. That job runs on a thread of its own, while the calling thread
 * redraws the progress and passes on a request to stop. The job's events reach ManyDisplay by the
 * drive's index, so the job's settings and the display's lines must list the drives in the same
 * order. The results are read only after the job's thread has been joined.
 */
#include "cli/cmd_burn_many.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/drive_arg.h"
#include "cli/inputs.h"
#include "cli/progress.h"
#include "control/cvelmora.h"
#include "control/duplication.h"
#include "control/event_loop.h"

namespace velmora::cli {

namespace {

namespace fs = std::filesystem;
using control::DuplicateJob;

constexpr int64_t kBlockBytes = 2048;
constexpr int kRedrawMs = 200;

// What the progress lines show of one drive, updated from its job's thread.
struct DriveLine {
    std::string name;           // "E (/dev/sr1)"
    std::string phase = "checking";
    int percent = 0;
    int printedStep = -1;       // the tenth of the burn last printed as a plain line
    int64_t bytes = 0;          // the session's size
    SpeedMeter speed;           // of the blocks the drive took, as a burn onto one drive shows it
};

// Progress for all drives in one of two styles, chosen once. On a terminal take() only updates the
// lines, apart from printing errors, and redraw() shows them; elsewhere redraw() does nothing and
// take() prints a plain line when something worth a line has changed.
class ManyDisplay {
public:
    // Tests descriptor 2 because all progress goes to stderr; the result table on stdout can be
    // redirected without changing the style.
    explicit ManyDisplay(std::vector<DriveLine> lines) : lines_(std::move(lines)), terminal_(::isatty(2) != 0) {}

    // Called through the job's event callback while the main thread may be in redraw(), hence the
    // lock. e.drive is an index into lines_, and at() throws if it is out of range.
    void take(const DuplicateJob::Event& e) {
        std::lock_guard lock(mutex_);
        DriveLine& l = lines_.at(e.drive);
        switch (e.kind) {
        case DuplicateJob::EventKind::Planned: l.bytes = e.plan ? e.plan->neededBytes : 0; break;
        case DuplicateJob::EventKind::LeftOut: l.phase = "left out"; break;
        case DuplicateJob::EventKind::StartWriting: l.phase = "writing"; break;
        case DuplicateJob::EventKind::Progress:
            l.percent = e.percent;
            // Turns the percentage into blocks for the speed meter. With 600000000 bytes at 45%
            // that is 292968 whole blocks, then 131835 taken. The count stays 0 until a Planned
            // event has supplied the size.
            l.speed.taken(l.bytes / kBlockBytes * e.percent / 100);
            break;
        case DuplicateJob::EventKind::Closing: l.phase = "closing"; break;
        case DuplicateJob::EventKind::Finished: l.phase = "done"; break;
        case DuplicateJob::EventKind::Error:
            std::fprintf(stderr, "%s: %s (error %d)\n", l.name.c_str(), e.text.c_str(), int(e.number));
            break;
        case DuplicateJob::EventKind::Failed: l.phase = "failed"; break;
        }
        if (terminal_ || e.kind == DuplicateJob::EventKind::Planned) return;
        // Plain lines: each phase, and the progress at each tenth.
        if (e.kind == DuplicateJob::EventKind::Progress) {
            // Integer division groups the percentages by tens: 40 prints a line, 41 to 49 give the
            // same 4 and stay silent, 50 prints again. Starting printedStep at -1 lets the very
            // first report through, even at 0%.
            if (l.percent / 10 == l.printedStep) return;
            l.printedStep = l.percent / 10;
        }
        print(l);
    }

    // On a terminal: every drive's line, redrawn in place.
    void redraw() {
        if (!terminal_) return;
        std::lock_guard lock(mutex_);
        // Moves the cursor up over the block drawn last time, one row per drive. The first call
        // has nothing to go back over, so drawn_ holds this off.
        if (drawn_) std::fprintf(stderr, "\033[%zuA", lines_.size());
        for (const DriveLine& l : lines_) {
            // Erases the row before writing, since a shorter text would leave the tail of the
            // longer one behind it.
            std::fprintf(stderr, "\r\033[K");
            print(l);
        }
        drawn_ = true;
    }

private:
    // "E (/dev/sr1)  writing  45%  123.4 of 600.0 MB, 52.0x, 1:10 left"
    void print(const DriveLine& l) const {
        const int64_t written = l.bytes * l.percent / 100;
        std::string detail;
        if (l.phase == "writing" || l.phase == "closing" || l.phase == "done") {
            // Room for "100%", two spaces and the terminating zero, seven bytes in all.
            char percent[8];
            std::snprintf(percent, sizeof percent, "%3d%%  ", l.percent);
            detail = percent + burnDetail(written, l.bytes, l.phase == "writing" ? l.speed.timesOneX() : 0);
        }
        std::fprintf(stderr, "%-24s %-9s %s\n", l.name.c_str(), l.phase.c_str(), detail.c_str());
    }

    // Guards lines_ and drawn_. terminal_ is set only in the constructor, so redraw() may test it
    // before locking. print() takes no lock itself: its callers already hold this one, and a
    // std::mutex cannot be locked twice by one thread.
    std::mutex mutex_;
    std::vector<DriveLine> lines_;
    bool terminal_;
    bool drawn_ = false;
};

// The caller passes asked as false for a drive that was left out as well, so "not read" is kept
// for drives that took part but have no verify result.
const char* verifyText(const DuplicateJob::DriveOutcome& d, bool asked) {
    if (!asked) return "-";
    if (!d.verified) return "not read";
    return d.verified->ok ? "ok" : "differs";
}

}  // namespace

bool manyDrives(const std::vector<std::string>& drives) {
    return drives.size() > 1 || (drives.size() == 1 && drives[0] == "all");
}

int burnMany(const BurnManyArgs& a) {
    if (a.verify && a.test) throw UsageError("--verify reads back what was recorded; a --test burn records nothing");
    const bool all = a.drives.size() == 1 && a.drives[0] == "all";
    std::vector<OpenedDrive> drives;
    if (!all)
        for (const std::string& argument : a.drives) {
            if (argument == "all") throw UsageError("-d all names every writer; give it alone");
            const std::optional<OpenedDrive> opened = openDriveArgument(argument, "burn");
            if (!opened) return kExitDrive;
            for (const OpenedDrive& earlier : drives)
                if (earlier.letter == opened->letter) throw UsageError("drive " + argument + " is named twice");
            drives.push_back(*opened);
        }

    // The host is built on the loop and the control on the host. Locals are destroyed in reverse
    // order, so the control goes first and the loop last; keep this order.
    control::EventLoop loop;
    control::EventLoopHost host(loop);
    control::cVelmora velmora(host);
    velmora.setForceASPI(a.aspi);
    if (velmora.Init() != 0) {
        if (a.aspi) aspiMissing("burn");
        return kExitDrive;
    }
    if (all) {
        // Every writer holding a disc that takes a session: blank, or appendable.
        for (int32_t i = 1; i <= velmora.GetCdsX(); ++i) {
            const std::string letter = velmora.GetCdsXVal(i).substr(0, 1);
            // The device is left empty here, and the progress line then shows the letter alone.
            if (velmora.IsCDRWriter(letter) && velmora.IsDriveReady(letter)) drives.push_back({letter, {}});
        }
        if (drives.empty()) {
            std::fprintf(stderr, "velmora burn: no CD writer holds a blank or appendable disc (velmora drives lists them)\n");
            return kExitDrive;
        }
    }
    if (!a.addFiles(velmora)) return kExitFailure;
    if (!a.volumeId.empty()) velmora.VolumeID(a.volumeId);

    DuplicateJob::Settings settings;
    std::vector<DriveLine> lines;
    for (const OpenedDrive& d : drives) {
        // Filled in the same pass as lines, which is what makes an event's drive index fit the
        // display.
        settings.drives.push_back(d.letter);
        DriveLine line;
        line.name = d.letter + (d.device.empty() ? "" : " (" + d.device + ")");
        lines.push_back(line);
    }
    for (const std::string& file : a.files) settings.inputs.push_back(localArgument(file));
    settings.options.testMode = a.test;
    settings.options.closeDisc = a.close;
    settings.options.joliet = a.joliet;
    settings.options.playerSafe = a.playerSafe;
    settings.options.jolietLong = a.jolietLong;
    settings.options.verify = a.verify;
    settings.options.importEarlier = a.importEarlier;
    settings.speed = a.speed;
    // A disc to verify stays in the drive until it has been read back.
    settings.eject = !a.noEject && !a.verify;
    settings.skipUnready = a.skipUnready;

    ManyDisplay display(lines);
    // settings is moved from here on; later code reads a and drives instead. The callback holds a
    // reference to display, which is declared before job and so outlives it.
    std::unique_ptr<DuplicateJob> job =
        velmora.makeDuplication(std::move(settings), [&display](const DuplicateJob::Event& e) { display.take(e); });
    std::fprintf(stderr, "checking %zu drives\n", drives.size());
    DuplicateJob::Outcome outcome;
    std::atomic<bool> done = false;
    std::thread runner([&] {
        // The outcome is stored before done is set, so the waiting loop cannot end while the
        // result is still being written.
        outcome = job->run();
        done = true;
    });
    bool cancelled = false;
    while (!done) {
        // Cancels at most once. The loop then goes on until run() returns, so a stopped burn still
        // gets its final progress and its table.
        if (!cancelled && a.stopAsked && a.stopAsked()) {
            std::fprintf(stderr, "stopping every drive\n");
            job->cancel();
            cancelled = true;
        }
        display.redraw();
        std::this_thread::sleep_for(std::chrono::milliseconds(kRedrawMs));
    }
    runner.join();
    // Shows the events that came in after the loop's last redraw.
    display.redraw();

    if (outcome.refused) {
        std::fprintf(stderr, "velmora burn: %s\n", outcome.refusal.c_str());
        if (!a.skipUnready)
            std::fprintf(stderr, "  --skip-unready burns onto the drives that are ready and leaves out the others\n");
        return kExitDrive;
    }
    // Blocks recorded: a drive that did not succeed shows none, whatever it sent.
    std::printf("%-6s %-9s %8s  %s\n", "drive", "result", "blocks", "verify");
    for (const DuplicateJob::DriveOutcome& d : outcome.drives) {
        const bool ok = d.result == DuplicateJob::Result::Succeeded;
        std::printf("%-6s %-9s %8s  %s\n", d.letter.c_str(), control::resultName(d.result),
                    ok ? std::to_string(d.blocks).c_str() : "-",
                    verifyText(d, a.verify && d.result != DuplicateJob::Result::LeftOut));
    }
    for (const DuplicateJob::DriveOutcome& d : outcome.drives)
        if (d.result != DuplicateJob::Result::Succeeded && !d.problem.empty())
            std::fprintf(stderr, "velmora burn: %s\n", d.problem.c_str());
    for (const DuplicateJob::DriveOutcome& d : outcome.drives) {
        if (d.ownReadBytes > 0)
            std::fprintf(stderr, "velmora burn: %s fell behind the others and read %.1f MB of the files itself\n",
                         d.letter.c_str(), double(d.ownReadBytes) / 1e6);
    }
    // Ejecting was withheld from the job when verifying, so it is done here, after the read-back,
    // and only for drives that succeeded.
    if (a.verify && !a.noEject)
        for (const DuplicateJob::DriveOutcome& d : outcome.drives)
            if (d.result == DuplicateJob::Result::Succeeded && velmora.OpenDrive(d.letter) != 0)
                std::fprintf(stderr, "velmora burn: drive %s did not eject the disc\n", d.letter.c_str());
    if (outcome.allSucceeded()) return kExitOk;
    return outcome.anySucceeded() ? kExitSomeDrives : kExitFailure;
}

}  // namespace velmora::cli
