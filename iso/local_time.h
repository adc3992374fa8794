// The date and time written into an image, and where it comes from. Builds read
// it through a TimeSource so that tests can fix it.
#pragma once

#include <functional>

namespace velmora::iso {

struct LocalTime {
    int year = 1970;  // four digits
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Offset from Greenwich time in 15-minute units, east positive (-48 to +52).
    int gmtOffset = 0;
};

inline constexpr long kSecondsPerOffsetUnit = 15 * 60;

using TimeSource = std::function<LocalTime()>;

// The system's local date and time.
LocalTime localNow();

}  // namespace velmora::iso
