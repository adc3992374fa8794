// The command line's paths (UTF-8, as the library takes every path) as std::filesystem's paths
// and back. A path made from a plain string is read in the ANSI code page on Windows, which
// loses any name outside it, so these go through UTF-8 strings of char8_t.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::cli {

inline std::filesystem::path toPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string fromPath(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

// The path made absolute, links kept as given.
inline std::string absolutePath(const std::string& utf8) { return fromPath(std::filesystem::absolute(toPath(utf8))); }

// The last part of the path: its file or folder name.
inline std::string fileName(const std::string& utf8) { return fromPath(toPath(utf8).filename()); }

}  // namespace velmora::cli
