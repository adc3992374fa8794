// The percent a host is shown of a running burn or blank. The writer reports
// progress after every write command, some 17,000 times for a full disc, and
// each report that reaches a host is a hand-off to the host's thread that the
// burn waits for; a host sees only the percent, so it is told only when that
// changes: at most 101 times a burn.
#pragma once

#include <cstdint>

namespace velmora::burn {

class ShownPercent {
public:
    // True when `percent` differs from the last one passed on, which it then becomes.
    bool changes(int16_t percent) {
        if (percent == last_) return false;
        last_ = percent;
        return true;
    }

private:
    int16_t last_ = -1;
};

}  // namespace velmora::burn
