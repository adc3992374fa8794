/*
 * Runs a command line through popen and reads its output to the end before collecting the exit
 * status.
 */
#include "tests/support/shell.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace velmora::testing {

ShellResult runShell(const std::string& command) {
    ShellResult r;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> chunk;
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) r.output.append(chunk.data(), got);
    const int status = ::pclose(pipe);
    // A shell ended by a signal has no exit code and gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace velmora::testing
