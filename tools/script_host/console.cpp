/*
 * Writes wide text unchanged to a console and as UTF-8 to a redirected handle, adding no line end
 * and dropping failures silently.
 */
#include "console.h"

#include <windows.h>

#include <string>

namespace velmora::script_host {

void writeText(Stream stream, std::wstring_view text) {
    if (text.empty()) return;
    HANDLE handle = ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    DWORD mode = 0;
    // Succeeds only for a console; WriteConsoleW would fail on a file or pipe.
    if (::GetConsoleMode(handle, &mode)) {
        ::WriteConsoleW(handle, text.data(), DWORD(text.size()), &written, nullptr);
        return;
    }
    // Measures first, since one wide character can take several bytes.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    ::WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

}  // namespace velmora::script_host
