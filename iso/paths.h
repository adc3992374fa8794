// ISO paths ("\"-separated, absolute, directories ending in "\") and the
// one-byte-per-character letter case rules used to compare them.
#pragma once

#include <string>
#include <string_view>

namespace velmora::iso {

inline constexpr char kIsoSeparator = '\\';
inline constexpr std::string_view kRootPath = "\\";

// Appends "\" unless the text already ends in it; the empty text becomes "\".
std::string normaliseDirPath(std::string_view path);

// One byte with an ASCII capital folded to lower case; other bytes unchanged.
inline char foldByte(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Names are byte strings, so ASCII folding is the whole of "letter case ignored".
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

// Local paths: the part after the last separator (the whole text when there is
// none) and the part up to and including it (empty when there is none).
std::string localName(std::string_view localPath);
std::string localFolder(std::string_view localPath);
// Appends the local separator unless the text is empty or already ends in it.
std::string withLocalSeparator(std::string_view localFolder);

}  // namespace velmora::iso
