// Progress of long work: a bar redrawn in place on a terminal, plain lines otherwise.
#pragma once

#include <cstdio>
#include <string>

namespace velmora::cli {

class ProgressBar {
public:
    explicit ProgressBar(std::string label, std::FILE* out = stderr);
    ~ProgressBar();
    // percent 0-100; redraws only when the shown value changes.
    void update(int percent);
    void finish();

private:
    std::string label_;
    std::FILE* out_;
    bool terminal_;
    int shown_ = -1;
    bool finished_ = false;
};

}  // namespace velmora::cli
