// The separator of local paths: '/' on Linux; '\' on Windows, where '/'
// separates as well. One implementation per system (local_path_posix.cpp,
// local_path_win.cpp).
#pragma once

#include <string_view>

namespace velmora {

// The separator put between the parts of a local path this program builds.
char localSeparator();
bool isLocalSeparator(char c);
// Position of the last separator in `path`, npos when it has none.
size_t lastLocalSeparator(std::string_view path);

}  // namespace velmora
