/*
 * Turns a system error code into one line of UTF-8 that fits inside a longer message.
 */
#include <windows.h>

#include <iterator>

#include "common/utf16_win.h"
#include "common/windows_error.h"

namespace velmora {

std::string windowsErrorText(uint32_t code) {
    wchar_t text[512] = {};
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                               DWORD(std::size(text)), nullptr);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ' || text[n - 1] == L'.')) --n;
    // The trailing period and line break are cut by now; a code without a text leaves n at 0,
    // giving "system error".
    const std::string message = toUtf8(std::wstring_view(text, n));
    return (message.empty() ? std::string("system error") : message) + " (error " + std::to_string(code) + ")";
}

}  // namespace velmora
