// Progress of long work: a bar redrawn in place on a terminal, plain lines otherwise.
#pragma once

#include <cstdio>
#include <string>

namespace velmora::cli {

class ProgressBar {
public:
    explicit ProgressBar(std::string label, std::FILE* out = stderr);
    ~ProgressBar();
    // percent 0-100, with `detail` after it on a terminal ("12 of 700 MB, 24.0x");
    // redraws only when the shown percentage changes.
    void update(int percent, const std::string& detail = {});
    void finish();

private:
    std::string label_;
    std::FILE* out_;
    bool terminal_;
    int shown_ = -1;
    bool finished_ = false;
};

}  // namespace velmora::cli
