/*
 * Turns percentages into progress output and block counts into a speed. ProgressBar chooses once,
 * when it is made, between redrawing one line and printing plain lines, and remembers what it last
 * showed so that repeats are skipped. Redrawn lines go through formatProgressLine, which fits them
 * to the width. SpeedMeter keeps a short sliding window of samples, and burnDetail words a speed
 * in the same unit, with the time left.
 */
#include "cli/progress.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velmora::cli {

namespace {

constexpr int kWidestBar = 40;
constexpr int kNarrowestBar = 5;
constexpr int kDefaultColumns = 80;
constexpr double kBlocksPerSecondAtOneX = 75.0;

// The terminal's width: the window's, else COLUMNS, else 80.
int terminalColumns(std::FILE* out) {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE console = GetStdHandle(out == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // The visible window counts, not the buffer behind it, which can be wider. Both edges are
    // inclusive, hence the + 1.
    if (GetConsoleScreenBufferInfo(console, &info)) return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    // A width of 0 means the size is not known, so COLUMNS is tried next.
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return kDefaultColumns;
}

// A terminal that goes back to the line's start on a carriage return (not a dumb one).
bool redrawingTerminal(std::FILE* out) {
#ifdef _WIN32
    return _isatty(_fileno(out)) != 0;
#else
    if (isatty(fileno(out)) == 0) return false;
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
#endif
}

}  // namespace

std::string formatProgressLine(const std::string& label, int percent, const std::string& detail, int columns) {
    percent = std::clamp(percent, 0, 100);
    const int room = std::max(columns - 1, 1);
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    // label + " [" + bar + "] " + number + " " + detail
    const int fixed = int(label.size()) + 4 + int(std::strlen(number));
    // The bar gets what the other parts leave. With the label "Burning", " 42%" and a detail of 12
    // characters, `fixed` is 15: at 80 columns 79 - 15 - 1 - 12 = 51 is held to 40, at 40 columns
    // the bar is 11 wide.
    int bar = std::clamp(room - fixed - 1 - int(detail.size()), kNarrowestBar, kWidestBar);
    // Where even the narrowest bar does not fit it shrinks further: room 18 with `fixed` 15 leaves
    // 3, and a longer label leaves 0, which also keeps the string lengths below from going
    // negative.
    if (fixed + bar > room) bar = std::max(room - fixed, 0);
    const int filled = percent * bar / 100;
    std::string line = label + " [" + std::string(size_t(filled), '#') + std::string(size_t(bar - filled), ' ') + "] " +
                       number;
    if (!detail.empty()) line += " " + detail;
    if (int(line.size()) > room) line.resize(size_t(room));
    return line;
}

// columns_ is worked out from terminal_, so terminal_ must stay declared before it in the class.
// The width is read this once and not again for each line.
ProgressBar::ProgressBar(std::string label, std::FILE* out)
    : label_(std::move(label)), out_(out), terminal_(redrawingTerminal(out)),
      columns_(terminal_ ? terminalColumns(out) : kDefaultColumns) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int percent, const std::string& detail) {
    percent = std::clamp(percent, 0, 100);
    if (finished_) return;
    if (terminal_) {
        if (percent == shown_ && detail == shownDetail_) return;
        // Back to the line's start, the line, and blanks over what is left of a longer one.
        const std::string line = formatProgressLine(label_, percent, detail, columns_);
        std::fprintf(out_, "\r%s%s", line.c_str(), std::string(shownLength_ > line.size() ? shownLength_ - line.size() : 0, ' ').c_str());
        std::fflush(out_);
        shownDetail_ = detail;
        // The length is kept without the blanks, since the cells they covered are clear from now
        // on.
        shownLength_ = line.size();
    } else {
        // Plain lines every ten percent, so logs stay short.
        if (shown_ >= 0 && percent / 10 == shown_ / 10) return;
        // Reached on the first update and then when the tens change: 9 to 10 prints, 10 to 19 does
        // not.
        std::fprintf(out_, "%s %d%%%s%s\n", label_.c_str(), percent, detail.empty() ? "" : " ", detail.c_str());
    }
    shown_ = percent;
}

void ProgressBar::finish() {
    if (finished_) return;
    finished_ = true;
    // The newline closes a line that was drawn. Without an update there is none to close, and
    // plain lines bring their own.
    if (terminal_ && shown_ >= 0) std::fputc('\n', out_);
}

std::string burnDetail(int64_t writtenBytes, int64_t totalBytes, double timesOneX) {
    char text[96];
    int n = std::snprintf(text, sizeof text, "%.1f of %.1f MB", double(writtenBytes) / 1e6, double(totalBytes) / 1e6);
    if (timesOneX > 0 && n > 0) {
        const double bytesPerSecond = timesOneX * kBlocksPerSecondAtOneX * 2048;
        // Rounded to the nearest second: 16x is 16 * 75 * 2048 = 2457600 bytes a second, so
        // 245760000 bytes left take 100 seconds, shown as "1:40 left".
        const long left = long(double(totalBytes - writtenBytes) / bytesPerSecond + 0.5);
        std::snprintf(text + n, sizeof text - size_t(n), ", %.1fx, %ld:%02ld left", timesOneX, left / 60, left % 60);
    }
    return text;
}

void SpeedMeter::taken(int64_t blocks) {
    const int64_t now = clock_.nowMs();
    // With the default window and a sample each second, the one at 5000 ms drops the one at 0 and
    // leaves 1000 as the base.
    samples_.push_back({now, blocks});
    // Keep one sample at or before the window's start, so that the window is full.
    while (samples_.size() > 2 && samples_[1].ms <= now - windowMs_) samples_.pop_front();
}

double SpeedMeter::timesOneX() const {
    if (samples_.size() < 2) return 0;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    // A span this short gives a jumpy figure, and one of 0 ms would divide by zero.
    if (last.ms - first.ms < 1000) return 0;
    // 4800 blocks in 4000 ms are 1200 a second, which is 16x.
    return double(last.blocks - first.blocks) * 1000.0 / double(last.ms - first.ms) / kBlocksPerSecondAtOneX;
}

}  // namespace velmora::cli
