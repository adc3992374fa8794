/*
 * Fetches the system's message for an error code, strips its trailing line break, spaces and full
 * stop, and appends the number; a code without a message gives "system error".
 */
#include <windows.h>

#include "common/windows_error.h"

namespace velmora {

std::string windowsErrorText(uint32_t code) {
    char text[512] = {};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                               sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    std::string message(text, n);
    return (message.empty() ? std::string("system error") : message) + " (error " + std::to_string(code) + ")";
}

}  // namespace velmora
