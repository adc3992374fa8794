/*
 * Writes progress only when it has moved far enough: by a percent on a terminal, into another ten
 * elsewhere. shown_ holds the last percentage written, -1 before the first.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>

namespace velmora::cli {

ProgressBar::ProgressBar(std::string label, std::FILE* out)
    : label_(std::move(label)), out_(out), terminal_(isatty(fileno(out)) != 0) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int percent, const std::string& detail) {
    percent = std::clamp(percent, 0, 100);
    if (finished_) return;
    if (terminal_) {
        if (percent == shown_) return;
        constexpr int kWidth = 40;
        // Rounded down: 37 percent fills 14 of the 40 cells.
        int filled = percent * kWidth / 100;
        // Blanks after the detail wipe a longer one drawn before.
        std::fprintf(out_, "\r%s [%s%s] %3d%% %s   ", label_.c_str(), std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(kWidth - filled), ' ').c_str(), percent, detail.c_str());
        std::fflush(out_);
    } else {
        // Plain lines every ten percent, so logs stay short.
        if (shown_ >= 0 && percent / 10 == shown_ / 10) return;
        std::fprintf(out_, "%s %d%%%s%s\n", label_.c_str(), percent, detail.empty() ? "" : " ", detail.c_str());
    }
    shown_ = percent;
}

void ProgressBar::finish() {
    // Makes a second call harmless, as the destructor calls this too; without a drawn bar there is
    // no line to end.
    if (finished_) return;
    finished_ = true;
    if (terminal_ && shown_ >= 0) std::fputc('\n', out_);
}

}  // namespace velmora::cli
