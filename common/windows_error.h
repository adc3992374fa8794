// Windows: the system's text for an error code, for messages.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// "Access is denied. (error 5)"
std::string windowsErrorText(uint32_t code);

}  // namespace velmora
