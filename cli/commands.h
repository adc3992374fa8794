// The velmora command: one function per subcommand, each taking the words after its name.
#pragma once

#include <string>
#include <vector>

namespace velmora::cli {

// Exit codes: scripts tell usage errors, drive errors and write failures apart.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,   // a build or write failed
    kExitUsage = 2,     // the command line is wrong
    kExitDrive = 3,     // the drive or disc could not be used
};

using Words = std::vector<std::string>;

int cmdImage(const Words& args);
int cmdSim(const Words& args);
int cmdDrives(const Words& args);
int cmdInfo(const Words& args);
int cmdSpeeds(const Words& args);
int cmdEject(const Words& args);
int cmdLoad(const Words& args);

}  // namespace velmora::cli
