// The progress line and the speed the velmora command shows, on an injected clock.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/progress.h"
#include "common/clock.h"

namespace velmora::cli {
namespace {

TEST(ProgressLine, FitsTheTerminalWithoutWrapping) {
    const std::string detail = "123.4 of 734.0 MB, 16.0x, 12:34 left";
    for (int columns : {40, 60, 80, 132}) {
        SCOPED_TRACE(columns);
        const std::string line = formatProgressLine("writing", 42, detail, columns);
        EXPECT_LE(int(line.size()), columns - 1) << line;
        EXPECT_EQ(0u, line.find("writing [")) << line;
        EXPECT_NE(std::string::npos, line.find(" 42%")) << line;
        // From 60 columns on the whole detail is there; the bar gives way first.
        if (columns >= 60) {
            EXPECT_NE(std::string::npos, line.find(detail)) << line;
        }
    }
    // A wide terminal: the bar at its widest, half filled at 50 %.
    EXPECT_EQ("image [" + std::string(20, '#') + std::string(20, ' ') + "]  50%",
              formatProgressLine("image", 50, "", 200));
}

// A 26 MB image taken at 16x (1200 blocks a second), told in whole percents as the burn
// tells them: after the first seconds the speed shown is 16x within 3 %.
TEST(SpeedMeter, ShowsTheCurrentSpeedInTheDrivesUnit) {
    FakeClock clock;
    SpeedMeter meter(clock);
    const int64_t total = 26'000'000 / 2048;
    constexpr double kBlocksPerSecond = 16 * 75;
    int checked = 0;
    for (int percent = 0; percent <= 100; ++percent) {
        const int64_t blocks = total * percent / 100;
        clock.now = int64_t(std::llround(double(blocks) * 1000 / kBlocksPerSecond));
        meter.taken(blocks);
        if (clock.now < 3000) continue;
        EXPECT_NEAR(16.0, meter.timesOneX(), 16.0 * 0.03) << percent;
        ++checked;
    }
    EXPECT_GT(checked, 50);
    // A drive that slows down is shown slower within the window, not averaged since the start.
    const int64_t at = clock.now;
    for (int step = 1; step <= 50; ++step) {
        clock.now = at + step * 100;
        meter.taken(total + step * 4);  // 4 blocks every 100 ms: 40 a second
    }
    EXPECT_NEAR(40.0 / 75, meter.timesOneX(), 0.05);
}

TEST(SpeedMeter, BurnDetailTellsTheTimeLeftFromTheSpeed) {
    EXPECT_EQ("0.0 of 26.0 MB", burnDetail(0, 26'000'000, 0));
    // 16x is 2,457,600 bytes a second: 24.58 MB left take 10 s.
    EXPECT_EQ("1.4 of 26.0 MB, 16.0x, 0:10 left", burnDetail(1'424'000, 26'000'000, 16.0));
}

}  // namespace
}  // namespace velmora::cli
