#include "burn/job.h"

#include "drives/manager.h"
#include "iso/iso9660_writer.h"
#include "writer/data_writer.h"

namespace velmora::burn {

namespace {

constexpr int32_t kHighestSpeed = 65535;

}  // namespace

BurnJob::BurnJob(Settings settings, Events events) : settings_(std::move(settings)), events_(std::move(events)) {
    if (!settings_.clock) settings_.clock = &realClock();
}

BurnJob::Outcome BurnJob::run() {
    transport::Drive& drive = *settings_.drive;
    Outcome outcome;
    PlanReading reading =
        settings_.planned ? std::move(*settings_.planned) : planBurn(drive, *settings_.image, *settings_.clock);
    outcome.plan = reading.plan;
    if (events_.planned) events_.planned(outcome.plan);
    if (!outcome.plan.refusal.empty()) return outcome;

    if (!drives::clsManager(*settings_.clock).SetCDRomSpeed(drive, kHighestSpeed, settings_.speed) && events_.error)
        events_.error(kBurnErrSpeedNotSet, kTextSpeedNotSet);
    writer::clsCDDataWriter& cd = *settings_.writer;
    {
        // A stop asked for up to here sends nothing; one asked for from here on reaches the writer.
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            outcome.end = End::Cancelled;
            return outcome;
        }
        cd.bCancel = false;
        writing_ = true;
    }
    cd.ISOClass(settings_.image);
    if (settings_.verify) cd.setSentObserver([this](int32_t lba, std::span<const uint8_t> data) { sent_.note(lba, data); });
    else cd.setSentObserver({});
    outcome.end = End::Written;
    outcome.result = cd.WriteISOtoCD(drive, *reading.examined);
    // A test write records nothing, and a stopped one not all it was to send.
    if (settings_.verify && outcome.result == writer::kResultSuccess && !cd.TestMode() && !cancelled()) {
        std::vector<FileOnDisc> files;
        for (const writer::clsCDDataWriter::FileRun& f : cd.FileRuns()) files.push_back({f.path, f.firstBlock, f.dataBytes});
        outcome.verified = verifySent(drive, sent_.runs(), *settings_.clock, {}, files);
    }
    return outcome;
}

bool BurnJob::cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void BurnJob::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (writing_) settings_.writer->bCancel = true;
}

}  // namespace velmora::burn
