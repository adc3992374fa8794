// Sleep and time, injected: production sleeps for real, tests pass a fake that
// counts sleeps and advances a virtual clock so waits and retries run instantly.
#pragma once

#include <atomic>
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

// A virtual clock for tests: sleeping advances time and is counted. A burn job's thread
// and the host's thread may share one.
class FakeClock : public Clock {
public:
    FakeClock() = default;
    FakeClock(const FakeClock& other) { *this = other; }
    FakeClock& operator=(const FakeClock& other) {
        sleeps = other.sleeps.load();
        slept = other.slept.load();
        now = other.now.load();
        return *this;
    }
    void sleepMs(int32_t ms) override { ++sleeps; slept += ms; now += ms; }
    int64_t nowMs() override { return now; }
    std::atomic<int> sleeps = 0;
    std::atomic<int64_t> slept = 0;
    std::atomic<int64_t> now = 0;
};

}  // namespace velmora
