// The drive's write buffer on a virtual clock: host data enters it, the laser
// takes it out at the media rate once burning has started (half full, or on a
// flush). Unpaced (rate 0) it never holds anything.
#pragma once

#include <cmath>
#include <cstdint>

namespace velmora::sim {

class WriteBuffer {
public:
    explicit WriteBuffer(uint32_t capacityBytes) : capacityBlocks_(capacityBytes / 2048) {}

    // Blocks per second the laser takes out; 0 = unpaced.
    void setRate(double blocksPerSecond) { rate_ = blocksPerSecond; }
    bool paced() const { return rate_ > 0; }
    double rate() const { return rate_; }

    // Drains what the laser took by `nowMs`. Returns true when the buffer ran empty while
    // burning (an underrun, unless the caller is flushing).
    bool advance(int64_t nowMs);
    // Whether `blocks` fit now; an empty buffer takes any transfer.
    bool fits(uint32_t blocks) const { return buffered_ == 0 || buffered_ + blocks <= capacityBlocks_; }
    void add(uint32_t blocks, int64_t nowMs);
    // Starts burning whatever is buffered (a flush); returns the ms until it is empty.
    int64_t flushMs(int64_t nowMs);
    void clear() {
        buffered_ = 0;
        burning_ = false;
        flushing_ = false;
    }
    // The least the buffer held when host data arrived while burning, since the last reset:
    // how close a paced burn came to an underrun (capacity when it never burnt, 0 once it ran empty).
    uint32_t lowestFillBytes() const { return uint32_t(std::ceil(lowest_ - 1e-9)) * 2048; }
    // How often the buffer ran empty while burning since the last reset, not counting the end of a flush.
    uint32_t timesRanEmpty() const { return timesRanEmpty_; }
    void resetLowestFill() {
        lowest_ = capacityBlocks_;
        timesRanEmpty_ = 0;
    }

    uint32_t capacityBytes() const { return capacityBlocks_ * 2048; }
    uint32_t bufferedBytes() const { return uint32_t(bufferedBlocks()) * 2048; }
    uint32_t freeBytes() const { return capacityBytes() - bufferedBytes(); }
    uint32_t bufferedBlocks() const;
    bool burning() const { return burning_; }

private:
    uint32_t capacityBlocks_;
    double rate_ = 0;
    double buffered_ = 0;      // blocks, fractional while draining
    bool burning_ = false;
    bool flushing_ = false;    // burning what a flush asked for: its emptying is its end, no underrun
    int64_t lastMs_ = 0;
    double lowest_ = capacityBlocks_;
    uint32_t timesRanEmpty_ = 0;
};

}  // namespace velmora::sim
