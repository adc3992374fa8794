// The control's events (the __cVelmora interface). They are delivered on the
// host's thread: inside the member call or timer tick that causes them, or,
// for a burn on its job's thread, from the host's loop while the job waits.
#pragma once

#include <cstdint>
#include <string>

#include "burn/report.h"

namespace velmora::control {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void ClosingSession() {}
    virtual void Finished() {}
    virtual void StartBurning() {}
    virtual void BurnProgress(int16_t nPercent) { (void)nPercent; }
    // Not an event of the automation interface: what the burn's plan found, before anything is
    // written (the drive, the disc, the room; a refusal says why the burn will not write).
    virtual void BurnPlanned(const burn::BurnPlan& plan) { (void)plan; }
    virtual void Error(int32_t ErrNum, const std::string& ErrDescription) {
        (void)ErrNum;
        (void)ErrDescription;
    }
};

}  // namespace velmora::control
