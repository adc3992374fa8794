// velmora: build ISO images, run simulated recorders, list drives and burn discs.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "common/failure.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const velmora::cli::Words&);
    const char* summary;
};

const Command kCommands[] = {
    {"image", velmora::cli::cmdImage, "build an ISO 9660 image (or only its header) from files and folders"},
    {"sim", velmora::cli::cmdSim, "make, show and run simulated CD recorders"},
    {"drives", velmora::cli::cmdDrives, "list the CD/DVD drives: letter, device, name"},
    {"info", velmora::cli::cmdInfo, "show a drive: identity, capabilities, speeds; and the disc in it"},
    {"speeds", velmora::cli::cmdSpeeds, "list the write and read speeds a drive offers"},
    {"eject", velmora::cli::cmdEject, "open a drive's tray"},
    {"load", velmora::cli::cmdLoad, "close a drive's tray"},
};

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: velmora COMMAND [OPTIONS] ...\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
    std::fprintf(out, "\nvelmora COMMAND --help shows the options of a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        printUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? velmora::cli::kExitUsage : velmora::cli::kExitOk;
    }
    velmora::cli::Words words(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        try {
            return c.run(words);
        } catch (const velmora::cli::UsageError& e) {
            std::fprintf(stderr, "velmora %s: %s (see velmora %s --help)\n", c.name, e.what(), c.name);
            return velmora::cli::kExitUsage;
        } catch (const velmora::Failure& e) {
            std::fprintf(stderr, "velmora %s: %s (failure %d in %s)\n", c.name, e.description().c_str(), e.number(),
                         e.source().c_str());
            return velmora::cli::kExitFailure;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmora %s: %s\n", c.name, e.what());
            return velmora::cli::kExitFailure;
        }
    }
    std::fprintf(stderr, "velmora: unknown command '%s'\n\n", argv[1]);
    printUsage(stderr);
    return velmora::cli::kExitUsage;
}
