/*
 * Burns one set of files onto several drives at the same time. run() scans the inputs into one
 * tree, plans each drive on its own copy, and then runs one BurnJob per ready drive, each in its
 * own thread, with file reads going through one SharedReads. Nothing is written until every drive
 * has been planned. mutex_ guards jobs_ and cancelled_ so that cancel() can reach the burns from
 * another thread, while eventMutex_ passes events to the sink one at a time.
 */
#include "burn/duplicate.h"

#include <exception>
#include <filesystem>
#include <thread>

#include "burn/name_options.h"
#include "burn/plan.h"
#include "burn/shown_percent.h"
#include "common/failure.h"
#include "drives/manager.h"
#include "iso/iso9660_writer.h"
#include "iso/local_time.h"
#include "writer/data_writer.h"

namespace velmora::burn {

namespace {

constexpr const char* kRoot = "\\";

// A drive's answer to the failed command, or the writer's own reason, or its code.
std::string problemOf(const writer::clsCDDataWriter& cd, int32_t result) {
    // The writer's reason and the drive's answer are joined with "; " when both exist; the bare
    // result code is used only when both are missing.
    std::string text = cd.LastProblem();
    if (const writer::FailedCommand& failed = cd.LastFailedCommand(); !failed.command.empty())
        text += (text.empty() ? "" : "; ") + std::string("the drive answered ") + failed.describe();
    if (text.empty()) text = "the writer ended with result " + std::to_string(result);
    return text;
}

DuplicateJob::Event eventOf(size_t drive, const std::string& letter, DuplicateJob::EventKind kind) {
    DuplicateJob::Event e;
    e.drive = drive;
    e.letter = letter;
    e.kind = kind;
    return e;
}

}  // namespace

// An empty drive list is no success, and neither is a run in which one drive was left out while
// the others burnt well.
bool DuplicateJob::Outcome::allSucceeded() const {
    if (refused || drives.empty()) return false;
    for (const DriveOutcome& d : drives)
        if (d.result != Result::Succeeded) return false;
    return true;
}

bool DuplicateJob::Outcome::anySucceeded() const {
    for (const DriveOutcome& d : drives)
        if (d.result == Result::Succeeded) return true;
    return false;
}

const char* resultName(DuplicateJob::Result result) {
    switch (result) {
    case DuplicateJob::Result::Succeeded: return "ok";
    case DuplicateJob::Result::Failed: return "failed";
    case DuplicateJob::Result::LeftOut: return "left out";
    case DuplicateJob::Result::Stopped: return "stopped";
    }
    return "?";
}

DuplicateJob::DuplicateJob(Settings settings, EventSink events)
    : settings_(std::move(settings)), events_(std::move(events)) {
    if (!settings_.clock) settings_.clock = &realClock();
}

DuplicateJob::~DuplicateJob() = default;

// The drives' threads call this, so the sink runs on their threads. A slow sink holds up each
// other thread that has an event to tell.
void DuplicateJob::tell(Event event) {
    if (!events_) return;
    std::lock_guard lock(eventMutex_);
    events_(event);
}

// The name options are applied after describe and before the first input is added, so they are in
// place for every file. An input that cannot be added raises an exception, which run() turns into
// a refusal.
std::shared_ptr<iso::clsISO9660Writer> DuplicateJob::makeImage() {
    auto image = std::make_shared<iso::clsISO9660Writer>();
    if (settings_.describe) settings_.describe(*image);
    applyNameOptions(settings_.options, *image);
    for (const std::string& input : settings_.inputs) {
        std::error_code ec;
        // With an error code passed in, is_directory does not throw: a missing path gives false,
        // goes to AddFile and is reported by the check below.
        const bool added = std::filesystem::is_directory(input, ec) ? image->AddDir(input, kRoot)
                                                                     : image->AddFile(input, kRoot);
        if (!added) raise(kFileNotFound, input, "cannot add " + input + ": it is missing or not a file or folder");
    }
    return image;
}

DuplicateJob::Outcome DuplicateJob::run() {
    Outcome outcome;
    Clock& clock = *settings_.clock;
    const size_t n = settings_.drives.size();
    // Sized once and not resized later, because the burn threads hold references to its elements.
    outcome.drives.resize(n);
    if (n == 0) {
        outcome.refused = true;
        outcome.refusal = "no drive to burn onto";
        return outcome;
    }
    // One date for every disc: sessions that start at one block come out alike.
    const iso::LocalTime date = iso::localNow();

    // One tree for every drive, scanned once; each drive gets a copy of its own (an appendable
    // disc's plan adds its earlier files to it).
    std::shared_ptr<iso::clsISO9660Writer> tree;
    try {
        tree = makeImage();
        tree->setTimeSource([date] { return date; });
    } catch (const std::exception& e) {
        outcome.refused = true;
        outcome.refusal = e.what();
        return outcome;
    }

    // Every drive's plan before anything is written.
    drives::clsManager manager(clock);
    std::vector<std::shared_ptr<transport::Drive>> drives(n);
    std::vector<std::shared_ptr<iso::clsISO9660Writer>> images(n);
    std::vector<std::optional<PlanReading>> plans(n);
    // Holds the indexes of the drives that can burn. With three drives of which the second is
    // unready it is {0, 2}, so below k = 1 stands for drive i = 2. Drives, images, plans, writers
    // and jobs_ go by i; the shared reads go by k.
    std::vector<size_t> ready;
    std::string unready;
    for (size_t i = 0; i < n; ++i) {
        DriveOutcome& d = outcome.drives[i];
        d.letter = settings_.drives[i];
        images[i] = tree->CopyForBurn();
        try {
            drives[i] = manager.driveOfLetter(d.letter);
            // Each drive has its own image, so each lists its own disc's earlier files.
            PlanChoices choices;
            choices.importEarlier = settings_.options.importEarlier;
            plans[i] = planBurn(*drives[i], *images[i], clock, choices);
            d.plan = plans[i]->plan;
        } catch (const std::exception& e) {
            // An exception becomes a refusal, so a drive that cannot be opened takes the same path
            // as one whose disc does not suit.
            d.plan.refusal = "drive " + d.letter + ": " + e.what();
        }
        Event planned = eventOf(i, d.letter, EventKind::Planned);
        // Points into this run's outcome; a sink that wants the plan later has to copy it.
        planned.plan = &d.plan;
        tell(planned);
        if (d.plan.refusal.empty()) {
            ready.push_back(i);
            continue;
        }
        d.result = Result::LeftOut;
        d.problem = d.plan.refusal;
        unready += (unready.empty() ? "" : "; ") + d.plan.refusal;
    }
    // Without skipUnready a single unready drive stops the whole run. The sink has then seen
    // Planned events but no LeftOut ones, as those are sent only once the others are going ahead.
    if (!unready.empty() && !settings_.skipUnready) {
        outcome.refused = true;
        outcome.refusal = "nothing was written, as not every drive is ready: " + unready;
        return outcome;
    }
    for (size_t i = 0; i < n; ++i)
        if (!outcome.drives[i].plan.refusal.empty()) {
            Event left = eventOf(i, outcome.drives[i].letter, EventKind::LeftOut);
            left.text = outcome.drives[i].problem;
            left.plan = &outcome.drives[i].plan;
            tell(left);
        }
    if (ready.empty()) {
        outcome.refused = true;
        outcome.refusal = "no drive is ready: " + unready;
        return outcome;
    }

    // Sized for the ready drives alone, so a drive left out has no place among the readers.
    // Declared before the writers, which take their file openers from it, so it is destroyed after
    // them.
    SharedReads shared(ready.size(), settings_.ring);
    outcome.ringBoundBytes = shared.boundBytes();
    std::vector<std::shared_ptr<writer::clsCDDataWriter>> writers(n);
    {
        // Held while all jobs are made, so a cancel() from another thread comes either before the
        // whole set or after it.
        std::lock_guard lock(mutex_);
        jobs_.assign(n, nullptr);
        for (size_t k = 0; k < ready.size(); ++k) {
            const size_t i = ready[k];
            const std::string letter = outcome.drives[i].letter;
            auto cd = std::make_shared<writer::clsCDDataWriter>(clock);
            cd->NextSessionAllowed(!settings_.options.closeDisc);
            cd->OnTheFly(true);
            cd->TestMode(settings_.options.testMode);
            cd->EjectAfterWrite(settings_.eject);
            cd->setFileOpener(shared.opener(k));
            cd->events.StartWriting = [this, i, letter] { tell(eventOf(i, letter, EventKind::StartWriting)); };
            // Each drive's callback carries its own ShownPercent, so one drive reaching 40 does
            // not hide the 40 of another.
            cd->events.WriteProgress = [this, i, letter, shown = ShownPercent()](int16_t percent) mutable {
                if (!shown.changes(percent)) return;
                Event e = eventOf(i, letter, EventKind::Progress);
                e.percent = percent;
                tell(e);
            };
            cd->events.ClosingSession = [this, i, letter] { tell(eventOf(i, letter, EventKind::Closing)); };
            cd->events.Finished = [this, i, letter] { tell(eventOf(i, letter, EventKind::Finished)); };
            writers[i] = cd;
            BurnJob::Settings s;
            s.drive = drives[i];
            s.image = images[i];
            s.writer = cd;
            s.speed = settings_.speed;
            s.clock = &clock;
            s.verify = settings_.options.verify;
            // The plan is moved into the job, which plans[i] no longer needs; the copy in the
            // drive's outcome stays for the caller.
            s.planned = std::move(plans[i]);
            BurnJob::Events events;
            events.error = [this, i, letter](int32_t number, const std::string& text) {
                Event e = eventOf(i, letter, EventKind::Error);
                e.number = number;
                e.text = text;
                tell(e);
            };
            jobs_[i] = std::make_shared<BurnJob>(std::move(s), std::move(events));
            // Catches a cancel() that came during planning, when there was no job yet to pass it
            // on to.
            if (cancelled_) jobs_[i]->cancel();
        }
    }

    std::vector<std::thread> threads;
    for (size_t k = 0; k < ready.size(); ++k) {
        const size_t i = ready[k];
        // i and k are copied because the loop moves on while the thread runs. The rest is taken by
        // reference, which holds because the threads are joined before run() returns.
        threads.emplace_back([&, i, k] {
            // Each thread writes only to its own drive's entry, so the outcome needs no lock.
            DriveOutcome& d = outcome.drives[i];
            try {
                const BurnJob::Outcome o = jobs_[i]->run();
                const writer::clsCDDataWriter& cd = *writers[i];
                d.writerResult = o.result;
                d.verified = o.verified;
                d.startBlock = cd.StartLBA();
                d.blocks = cd.TotalSectors();
                // Stops are tested before failures, since a stopped burn may also carry a result
                // other than success and would otherwise be reported as Failed.
                if (o.end == BurnJob::End::Cancelled || o.result == writer::kResultStoppedBeforeWriting) {
                    d.result = Result::Stopped;
                    d.problem = "drive " + d.letter + ": stopped before anything was written: the disc is as it was";
                } else if (cd.Stopped()) {
                    d.result = Result::Stopped;
                    d.problem = "drive " + d.letter + ": stopped while writing: the session holds what was sent";
                } else if (o.end == BurnJob::End::Refused) {
                    d.result = Result::Failed;
                    d.problem = o.plan.refusal;
                } else if (o.result != writer::kResultSuccess) {
                    d.result = Result::Failed;
                    d.problem = "drive " + d.letter + ": " + problemOf(cd, o.result);
                } else if (o.verified && !o.verified->ok) {
                    // verified is empty when no check was made; such a burn succeeds on the
                    // writer's result alone.
                    d.result = Result::Failed;
                    d.problem = "drive " + d.letter + ": the disc does not read back as written: " + o.verified->problem;
                } else {
                    d.result = Result::Succeeded;
                }
            } catch (const std::exception& e) {
                // An exception that left the thread's function would end the whole program, so it
                // becomes this drive's failure and the other drives burn on.
                d.result = Result::Failed;
                d.problem = "drive " + d.letter + ": " + e.what();
            }
            // Its reads end with its job: the ring keeps nothing more for it.
            shared.leave(k);
            // Told after the drive has left the shared reads, so a slow sink does not keep its
            // place there. Stopped drives send no Failed event.
            if (d.result == Result::Failed) {
                Event e = eventOf(i, d.letter, EventKind::Failed);
                e.number = d.writerResult;
                e.text = d.problem;
                tell(e);
            }
        });
    }
    // The read counts are taken after this, when no thread can add to them.
    for (std::thread& t : threads) t.join();
    outcome.reads = shared.stats();
    for (size_t k = 0; k < ready.size(); ++k) outcome.drives[ready[k]].ownReadBytes = outcome.reads.ownBytes[k];
    {
        // The threads use jobs_ without the lock, so it may be emptied only after the join.
        // cancelled_ stays set: another run() on this object would cancel each job as it is made.
        std::lock_guard lock(mutex_);
        jobs_.clear();
    }
    return outcome;
}

// Only passes the request on and does not wait; run() returns once the threads have ended. Entries
// of drives that were left out are null.
void DuplicateJob::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (const std::shared_ptr<BurnJob>& job : jobs_)
        if (job) job->cancel();
}

}  // namespace velmora::burn
