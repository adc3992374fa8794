#include <cstdio>

#include "cli/commands.h"

namespace velmora::cli {

int cmdImage(const Words&) {
    std::fprintf(stderr, "velmora image: not built yet\n");
    return kExitFailure;
}

}  // namespace velmora::cli
