#include <cstdio>

#include "cli/commands.h"

namespace velmora::cli {

int cmdSim(const Words&) {
    std::fprintf(stderr, "velmora sim: not built yet\n");
    return kExitFailure;
}

}  // namespace velmora::cli
