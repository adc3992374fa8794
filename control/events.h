// The control's events (the __cVelmora interface). They are delivered at once,
// on the host's thread, inside the member call or timer tick that causes them.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::control {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void ClosingSession() {}
    virtual void Finished() {}
    virtual void StartBurning() {}
    virtual void BurnProgress(int16_t nPercent) { (void)nPercent; }
    virtual void Error(int32_t ErrNum, const std::string& ErrDescription) {
        (void)ErrNum;
        (void)ErrDescription;
    }
};

}  // namespace velmora::control
