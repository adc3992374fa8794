// The velmora command: each subcommand adds itself to the command line and
// runs once the line is parsed.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

namespace velmora::cli {

// Exit codes: scripts tell usage errors, drive errors and write failures apart.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,   // a build or write failed
    kExitUsage = 2,     // the command line is wrong
    kExitDrive = 3,     // the drive or disc could not be used
};

// A command line that parses but asks for something impossible.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A subcommand added to the command line, and what runs it when it was given.
struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;
};

// An option given any number of times, one value each time ("--fault A --fault B").
inline CLI::Option* repeatable(CLI::Option* option) { return option->take_all()->allow_extra_args(false); }

Command addImage(CLI::App& velmora);
Command addBurn(CLI::App& velmora);
Command addSim(CLI::App& velmora);
Command addDrives(CLI::App& velmora);
Command addInfo(CLI::App& velmora);
Command addSpeeds(CLI::App& velmora);
Command addEject(CLI::App& velmora);
Command addLoad(CLI::App& velmora);
Command addCloseSession(CLI::App& velmora);
Command addBlank(CLI::App& velmora);

}  // namespace velmora::cli
