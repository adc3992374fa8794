// Windows: the UTF-8 strings of the library as the UTF-16 strings of the system's wide
// functions and back. Paths and names are UTF-8 everywhere inside; only the calls into the
// system are wide, so no name is lost to the ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

std::wstring toUtf16(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

}  // namespace velmora
