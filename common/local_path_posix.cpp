/*
 * Only '/' separates here; a backslash is an ordinary character in a name.
 */
#include "common/local_path.h"

namespace velmora {

char localSeparator() { return '/'; }
bool isLocalSeparator(char c) { return c == '/'; }
size_t lastLocalSeparator(std::string_view path) { return path.rfind('/'); }

}  // namespace velmora
