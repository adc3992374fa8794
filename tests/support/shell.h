// Running a command line from a test: its exit status and everything it printed.
#pragma once

#include <string>

namespace velmora::testing {

struct ShellResult {
    int status = -1;        // the exit status; -1 when it did not exit normally or could not start
    std::string output;     // standard output and standard error together
    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// Runs `command` with the shell, its standard error joined to its output.
ShellResult runShell(const std::string& command);

}  // namespace velmora::testing
