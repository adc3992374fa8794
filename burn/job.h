// One burn onto one drive, from its plan to its end: the plan (burn/plan.h),
// the write speed, then the writer's steps with what the plan read. Every
// host's burn is one of these: the control runs it for Burn, and with that for
// the C interface, the automation object and the velmora command.
//
// A job runs on the thread that calls run() and touches only what its
// settings hand it: its drive object, its image builder and its writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "burn/plan.h"
#include "burn/report.h"
#include "burn/verify.h"
#include "common/clock.h"
#include "transport/drive.h"

namespace velmora::iso {
class clsISO9660Writer;
}
namespace velmora::writer {
class clsCDDataWriter;
}

namespace velmora::burn {

// The text of the Error event of a write speed the drive refused.
inline constexpr const char* kTextSpeedNotSet = "Error set the writing speed.";

class BurnJob {
public:
    struct Settings {
        std::shared_ptr<transport::Drive> drive;
        // Identifiers and name settings as the burn writes them.
        std::shared_ptr<iso::clsISO9660Writer> image;
        // With its options, events and observers set; the job hands it the builder.
        std::shared_ptr<writer::clsCDDataWriter> writer;
        int32_t speed = 65535;  // kB/s; 65535 asks for the drive's highest
        Clock* clock = nullptr;
        // Keep a digest of every write, and read the track back once the burn recorded it all.
        bool verify = false;
        // List the last session's files again in the new one (BurnOptions::importEarlier).
        bool importEarlier = false;
        // An image file burnt as it is (BurnOptions::imageFile); empty: the builder's image.
        std::string imageFile;
        // The plan, when it was read already (a duplication checks every drive before any writes):
        // the job takes it instead of reading the drive again.
        std::optional<PlanReading> planned;
    };
    // Called on the job's thread, in the order things happen; the writer raises its own events.
    struct Events {
        std::function<void(const BurnPlan&)> planned;
        std::function<void(int32_t number, const std::string& text)> error;  // the speed was refused
    };
    enum class End {
        Refused,    // the plan found a reason not to burn: nothing was sent that records
        Cancelled,  // stopped before the writer started: nothing was sent that records
        Written,    // the writer ran; `result` is its result code
    };
    struct Outcome {
        End end = End::Refused;
        BurnPlan plan;
        int32_t result = -1;
        std::optional<VerifyResult> verified;  // read back after a burn that recorded what it sent
    };

    BurnJob(Settings settings, Events events);
    // The writer the job burns with: its report is the job's.
    const writer::clsCDDataWriter& writer() const { return *settings_.writer; }
    const iso::clsISO9660Writer* image() const { return settings_.image.get(); }
    // What each write sent, when the job verifies; complete once run() returned.
    const std::vector<SentRun>& sent() const { return sent_.runs(); }
    Outcome run();
    // From any thread. Before the writer starts, the job ends without sending anything that
    // records; once it writes, the writer stops between chunks and closes what it sent.
    void cancel();

private:
    bool cancelled();

    Settings settings_;
    Events events_;
    SentRecord sent_;
    std::mutex mutex_;
    bool cancelled_ = false;
    bool writing_ = false;
};

}  // namespace velmora::burn
