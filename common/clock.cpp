/*
 * Supplies the real clock, read from steady_clock: its times serve for measuring differences, not
 * dates, and do not jump when the system time changes.
 */
#include "common/clock.h"

#include <chrono>
#include <thread>

namespace velmora {

namespace {
class RealClock : public Clock {
public:
    void sleepMs(int32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    int64_t nowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};
}  // namespace

Clock& realClock() {
    static RealClock clock;
    return clock;
}

}  // namespace velmora
