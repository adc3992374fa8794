// Texts of the Error events a burn raises beyond the writer's result codes, for the
// control's files that raise them.
#pragma once

#include <string>
#include <vector>

namespace velmora::control {

inline constexpr const char* kTextStopped = "The burn was stopped: the session holds only what was sent";
inline constexpr const char* kTextLeftOpen =
    "The disc was left open: its track or session could not be closed (CloseSession closes it)";

// "A file changed while it was burnt: /music/a.mp3" (and how many more).
inline std::string fileChangedText(const std::vector<std::string>& files) {
    std::string text = "A file changed while it was burnt: " + (files.empty() ? std::string() : files.front());
    if (files.size() > 1) text += " and " + std::to_string(files.size() - 1) + " more";
    return text;
}

}  // namespace velmora::control
