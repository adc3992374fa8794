// The C interface of a burn onto several drives at once (burn/duplicate.h): the
// control makes the job with its identifiers, the call runs it to its end, and
// each drive's events reach the host's callback with the drive's letter.
#include "control/c_api_support.h"

using namespace velmora::control;
using namespace velmora::control::capi;
using velmora::burn::DuplicateJob;

namespace {

// Runs one job for several drives within the call and copies each drive's outcome into the
// caller's array. The job is owned by the call; the control only lends a pointer to it, under
// duplicationMutex, through which another thread can cancel. That pointer is set before the run
// and taken back before the job is destroyed, whether the run returns or throws.
std::vector<std::string> texts(const char* const* list, int32_t count, const char* what) {
    if (count < 0 || (count > 0 && !list))
        velmora::raise(velmora::kInvalidArgument, "velmora_duplicate", std::string("the ") + what + " are missing");
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) out.push_back(text(list[i]));
    return out;
}

int32_t resultKind(DuplicateJob::Result r) {
    switch (r) {
    case DuplicateJob::Result::Succeeded: return VELMORA_DUP_SUCCEEDED;
    case DuplicateJob::Result::Failed: return VELMORA_DUP_FAILED_BURN;
    case DuplicateJob::Result::LeftOut: return VELMORA_DUP_NOT_BURNT;
    case DuplicateJob::Result::Stopped: return VELMORA_DUP_STOPPED;
    }
    // Reached only by a value outside the enumeration, which counts as a failed burn.
    return VELMORA_DUP_FAILED_BURN;
}

}  // namespace

extern "C" {

int32_t velmora_duplicate(velmora_control* c, const char* const* drives, int32_t drive_count, const char* const* files,
                          int32_t file_count, const velmora_duplicate_options* options,
                          const velmora_duplicate_events* events, velmora_duplicate_result* results,
                          int16_t* all_succeeded, char** refusal) {
    return guarded(c, [&] {
        // Both outputs are reset first, so a call that fails later leaves no stale success or
        // refusal. The cast is needed because put takes one type from both arguments.
        put(all_succeeded, int16_t(0));
        if (refusal) *refusal = nullptr;
        DuplicateJob::Settings settings;
        settings.drives = texts(drives, drive_count, "drives");
        settings.inputs = texts(files, file_count, "files");
        // The array must hold drive_count entries: the loop below writes by index and cannot check
        // its length.
        if (drive_count > 0 && !results)
            velmora::raise(velmora::kInvalidArgument, "velmora_duplicate", "a result for each drive is needed");
        if (options) {
            settings.options.testMode = options->test_mode != 0;
            settings.options.closeDisc = options->close_disc != 0;
            settings.options.joliet = options->joliet != 0;
            settings.options.verify = options->verify != 0;
            settings.eject = options->eject != 0;
            settings.skipUnready = options->skip_unready != 0;
            settings.speed = options->speed;
        }
        const velmora_duplicate_events callbacks = events ? *events : velmora_duplicate_events{};
        std::unique_ptr<DuplicateJob> job =
            c->control.makeDuplication(std::move(settings), [callbacks](const DuplicateJob::Event& e) {
                if (callbacks.event)
                    callbacks.event(callbacks.context, e.letter.c_str(), int32_t(e.kind), e.percent, e.number,
                                    e.text.c_str());
            });
        {
            // Held only to set the pointer, not during the run; otherwise a cancel would wait
            // until the burn had ended.
            std::lock_guard lock(c->duplicationMutex);
            c->duplication = job.get();
        }
        DuplicateJob::Outcome outcome;
        try {
            outcome = job->run();
        } catch (...) {
            std::lock_guard lock(c->duplicationMutex);
            // Cleared before the rethrow destroys the job, so that a cancel cannot reach a freed
            // one.
            c->duplication = nullptr;
            throw;
        }
        {
            std::lock_guard lock(c->duplicationMutex);
            c->duplication = nullptr;
        }
        for (size_t i = 0; i < outcome.drives.size(); ++i) {
            const DuplicateJob::DriveOutcome& d = outcome.drives[i];
            velmora_duplicate_result& r = results[i];
            // A refusal covers the whole job, so each drive is reported as not burnt whatever its
            // own result says.
            r.result = outcome.refused ? VELMORA_DUP_NOT_BURNT : resultKind(d.result);
            r.start_block = d.startBlock;
            r.blocks = d.blocks;
            // Three states: 1 when nothing was verified, -1 when verifying succeeded, 0 when it
            // did not.
            r.verified = !d.verified ? 1 : d.verified->ok ? -1 : 0;
            r.own_read_bytes = d.ownReadBytes;
            r.problem = copyString(d.problem);
        }
        if (outcome.refused && refusal) *refusal = copyString(outcome.refusal);
        put(all_succeeded, automationBoolean(outcome.allSucceeded()));
    });
}

int32_t velmora_duplicate_cancel(velmora_control* c) {
    // Not guarded, since guarded changes the call depth and last error without a lock and this may
    // run on another thread. With no job running it does nothing and returns 0.
    if (!c) return velmora::kObjectNotSet;
    std::lock_guard lock(c->duplicationMutex);
    if (c->duplication) c->duplication->cancel();
    return 0;
}

}  // extern "C"
