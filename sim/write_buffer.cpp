#include "sim/write_buffer.h"

#include <cmath>

namespace velmora::sim {

namespace {
// Burning starts once the buffer is this full (or on a flush), as drives do to ride out host pauses.
constexpr double kStartFraction = 0.5;
}

uint32_t WriteBuffer::bufferedBlocks() const { return uint32_t(std::ceil(buffered_ - 1e-9)); }

bool WriteBuffer::advance(int64_t nowMs) {
    int64_t elapsed = nowMs - lastMs_;
    lastMs_ = nowMs;
    if (!burning_ || elapsed <= 0 || rate_ <= 0) return false;
    buffered_ -= rate_ * double(elapsed) / 1000.0;
    if (buffered_ > 1e-9) return false;
    buffered_ = 0;
    burning_ = false;
    // Recorded here, where burning stops: data arriving later never sees an empty buffer burning.
    if (!flushing_) {
        lowest_ = 0;
        ++timesRanEmpty_;
    }
    flushing_ = false;
    return true;
}

void WriteBuffer::add(uint32_t blocks, int64_t nowMs) {
    lastMs_ = nowMs;
    if (rate_ <= 0) return;  // unpaced: straight to the disc
    if (burning_ && buffered_ < lowest_) lowest_ = buffered_;
    flushing_ = false;
    buffered_ += blocks;
    if (buffered_ >= kStartFraction * capacityBlocks_) burning_ = true;
}

int64_t WriteBuffer::flushMs(int64_t nowMs) {
    advance(nowMs);
    if (rate_ <= 0 || buffered_ <= 0) return 0;
    burning_ = true;
    flushing_ = true;
    return int64_t(std::ceil(buffered_ * 1000.0 / rate_));
}

}  // namespace velmora::sim
