// Sleep and time, injected: production sleeps for real, tests pass a fake that
// counts sleeps and advances a virtual clock so waits and retries run instantly.
#pragma once

#include <cstdint>

namespace velmora {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleepMs(int32_t ms) = 0;
    virtual int64_t nowMs() = 0;
};

// The process-wide real clock.
Clock& realClock();

// A virtual clock for tests: sleeping advances time and is counted.
class FakeClock : public Clock {
public:
    void sleepMs(int32_t ms) override { ++sleeps; slept += ms; now += ms; }
    int64_t nowMs() override { return now; }
    int sleeps = 0;
    int64_t slept = 0;
    int64_t now = 0;
};

}  // namespace velmora
