// File-system facts the component asks of the operating system.
#pragma once

#include <string>

namespace velmora::transport::platform {

inline constexpr char kPathSeparator = '/';

// $TMPDIR when set, else the system's temporary folder; not necessarily ending in the separator.
std::string tempDirectory();

}  // namespace velmora::transport::platform
