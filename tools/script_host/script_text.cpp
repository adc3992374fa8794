/*
 * Reads a script file whole and converts its bytes to the UTF-16 text the engine parses.
 * readScript gathers the bytes and hands them to decodeScript, which picks the decoding from the
 * first bytes and strips the byte order mark. Only reading can fail: decoding returns text for
 * whatever bytes it gets, and system errors come back as one line of text.
 */
#include "script_text.h"

#include <windows.h>

namespace velmora::script_host {

namespace {

// The first call only measures and the second one converts. Empty input is answered beforehand
// because MultiByteToWideChar treats a length of 0 as an error.
std::wstring fromCodePage(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) return {};
    const int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(size_t(size), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), text.data(), size);
    return text;
}

std::wstring fromUtf16(std::string_view bytes, bool bigEndian) {
    std::wstring text;
    text.reserve(bytes.size() / 2);
    // A last odd byte is dropped, so 5 bytes give two characters.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        // The bytes 41 00 give 0x0041 in little-endian order. They were made unsigned above
        // because a negative char would fill the upper bits with ones.
        text.push_back(wchar_t(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    return text;
}

// substr stops at the end of the data, so a file shorter than the mark just compares unequal.
bool startsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

std::wstring systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and LocalFree releases it; on failure the pointer stays
    // null, which LocalFree accepts.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    ::LocalFree(text);
    // System messages end in a line break, which would split the line they are put into.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message;
}

}  // namespace

std::wstring decodeScript(std::string_view bytes) {
    if (startsWith(bytes, "\xFF\xFE")) return fromUtf16(bytes.substr(2), false);
    if (startsWith(bytes, "\xFE\xFF")) return fromUtf16(bytes.substr(2), true);
    if (startsWith(bytes, "\xEF\xBB\xBF")) return fromCodePage(CP_UTF8, bytes.substr(3));
    return fromCodePage(CP_ACP, bytes);
}

std::optional<std::wstring> readScript(const std::wstring& path, std::wstring& why) {
    // Others may read the file meanwhile, but the open fails if someone has it open for writing.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = systemMessage(::GetLastError());
        return std::nullopt;
    }
    std::string bytes;
    char chunk[65536];
    // ReadFile reports the end of a file as a success with 0 bytes, so ok is false after the loop
    // only for a real error.
    DWORD got = 0;
    bool ok = true;
    while ((ok = ::ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0) bytes.append(chunk, got);
    // The error is fetched before CloseHandle, which could replace it.
    if (!ok) why = systemMessage(::GetLastError());
    ::CloseHandle(file);
    if (!ok) return std::nullopt;
    // An empty file gives an empty text, not nullopt.
    return decodeScript(bytes);
}

}  // namespace velmora::script_host
