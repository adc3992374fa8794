// A script file's text as the engine takes it: UTF-16 (either byte order) or UTF-8 after their
// byte order marks, the system's ANSI code page without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::script_host {

std::wstring decodeScript(std::string_view bytes);

// The file's text, or nothing with why set to the system's reason.
std::optional<std::wstring> readScript(const std::wstring& path, std::wstring& why);

}  // namespace velmora::script_host
