// File-system facts the component asks of the operating system.
#pragma once

#include <string>

namespace velmora::transport::platform {

// The temporary folder: on Linux $TMPDIR when set, else the system's; on Windows GetTempPathA.
// Not necessarily ending in the separator.
std::string tempDirectory();

}  // namespace velmora::transport::platform
