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
    // An importing burn lists the earlier sessions' files in a copy of the builder, made when
    // the disc has a session to import: the host's list is only read, on this thread, while
    // the host may read it too. A plan read already
    // (a duplication checks every drive before any writes) is taken as it is.
    std::shared_ptr<iso::clsISO9660Writer> image = settings_.image;
    PlanChoices choices;
    choices.importEarlier = settings_.importEarlier;
    choices.importInto = importIntoCopyOf(*settings_.image, image);
    choices.imageFile = settings_.imageFile;
    PlanReading reading =
        settings_.planned ? std::move(*settings_.planned) : planBurn(drive, *image, *settings_.clock, choices);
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
    cd.ISOClass(image);
    cd.PrebuiltImage(settings_.imageFile);
    // The writer lets go of a copy when it ends; the host's builder stays the next burn's.
    struct GiveBackBuilder {
        writer::clsCDDataWriter& cd;
        std::shared_ptr<iso::clsISO9660Writer> own;
        ~GiveBackBuilder() { cd.ISOClass(own); }
    } giveBack{cd, settings_.image};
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
