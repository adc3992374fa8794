// Progress of long work: a bar redrawn in place on a terminal, fitted to its width,
// plain lines on a dumb terminal or when the output is not a terminal; and the
// current speed of a burn in the drive's own unit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "common/clock.h"

namespace velmora::cli {

// One progress line of at most `columns` - 1 characters (the last column is left free so that no
// terminal wraps): "label [#####     ]  42% detail", the bar narrowed first, then the detail cut.
std::string formatProgressLine(const std::string& label, int percent, const std::string& detail, int columns);

// "123.4 of 700.0 MB, 16.0x, 2:31 left"; without speed (0) the amounts alone.
std::string burnDetail(int64_t writtenBytes, int64_t totalBytes, double timesOneX);

class ProgressBar {
public:
    explicit ProgressBar(std::string label, std::FILE* out = stderr);
    ~ProgressBar();
    // percent 0-100, with `detail` after it on a terminal ("12 of 700 MB, 24.0x");
    // redraws only when the shown percentage or detail changes.
    void update(int percent, const std::string& detail = {});
    void finish();

private:
    std::string label_;
    std::FILE* out_;
    bool terminal_;
    int columns_;
    int shown_ = -1;
    std::string shownDetail_;
    size_t shownLength_ = 0;
    bool finished_ = false;
};

// The speed of the last few seconds, from how many blocks the drive has taken so far, in
// multiples of 1x: 75 blocks a second, whatever the blocks hold (a 2048-byte data block takes
// the place of 2352 bytes of 176.4 kB/s audio).
class SpeedMeter {
public:
    explicit SpeedMeter(Clock& clock = realClock(), int64_t windowMs = 4000) : clock_(clock), windowMs_(windowMs) {}
    void taken(int64_t blocks);
    // 0 until a second has passed since the first sample.
    double timesOneX() const;

private:
    struct Sample {
        int64_t ms;
        int64_t blocks;
    };
    Clock& clock_;
    int64_t windowMs_;
    std::deque<Sample> samples_;
};

}  // namespace velmora::cli
