// A velmora without the simulated recorder: real drives only.
#include <cstdio>

#include "cli/commands.h"
#include "cli/simulated.h"

namespace velmora::cli {

// Does nothing, so that main can call it in every build without a condition.
void offerSimulatedDrives() {}

// The device text is not looked at: even one that starts with "sim:" is no simulated disc here.
bool simulatedDiscBeingWritten(const std::string&) { return false; }

std::string noDriveHint() {
    return "the drives are the drive letters whose type is CD-ROM; under Wine, scripts/wine-run.sh "
           "puts a simulated recorder at D:";
}

Command addSim(CLI::App& velmora) {
    CLI::App* app = velmora.add_subcommand("sim", "simulated CD recorders (not in this build)");
    // With extras allowed, a line such as "sim run x" reaches the message below instead of ending
    // as a parse error.
    app->allow_extras();
    return {app, [] {
                std::fprintf(stderr, "velmora sim: this build has no simulated recorders; "
                                     "use the Linux build of velmora for them\n");
                return int(kExitUsage);
            }};
}

}  // namespace velmora::cli
