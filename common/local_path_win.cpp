#include "common/local_path.h"

namespace velmora {

char localSeparator() { return '\\'; }
bool isLocalSeparator(char c) { return c == '\\' || c == '/'; }
// "C:name" names a file in the current folder of drive C: the colon ends the folder part too.
size_t lastLocalSeparator(std::string_view path) { return path.find_last_of("\\/:"); }

}  // namespace velmora
