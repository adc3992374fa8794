#include <windows.h>

#include "transport/platform/files.h"

namespace velmora::transport::platform {

// The system's temporary folder (TMP, TEMP, USERPROFILE or the Windows folder), ending in "\".
std::string tempDirectory() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathA(sizeof path, path);
    if (n == 0 || n > MAX_PATH) return "C:\\";
    return std::string(path, n);
}

}  // namespace velmora::transport::platform
