/*
 * Picks the temporary folder from TMPDIR, treating an empty value like an unset one.
 */
#include <cstdio>
#include <cstdlib>

#include "transport/platform/files.h"

namespace velmora::transport::platform {

std::string tempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    if (dir && *dir) return dir;
    return P_tmpdir;
}

}  // namespace velmora::transport::platform
