#include <windows.h>

#include "common/utf16_win.h"
#include "transport/platform/files.h"

namespace velmora::transport::platform {

// The system's temporary folder (TMP, TEMP, USERPROFILE or the Windows folder), ending in "\".
std::string tempDirectory() {
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
    if (n == 0 || n > MAX_PATH) return "C:\\";
    return toUtf8(std::wstring_view(path, n));
}

}  // namespace velmora::transport::platform
