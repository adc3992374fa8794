/*
 * Text helpers for paths inside the image, with their fixed separator and ASCII case folding, and
 * for local paths, with the platform's separator; none of them touches the disk.
 */
#include "iso/paths.h"

#include "iso/local_fs.h"

namespace velmora::iso {

std::string normaliseDirPath(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != kIsoSeparator) out += kIsoSeparator;
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldByte(a[i]) != foldByte(b[i])) return false;
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The length test comes first, so that substr yields a full-length start to compare; an empty
    // prefix matches any text.
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string localName(std::string_view localPath) {
    size_t cut = lastLocalSeparator(localPath);
    return std::string(cut == std::string_view::npos ? localPath : localPath.substr(cut + 1));
}

std::string localFolder(std::string_view localPath) {
    size_t cut = lastLocalSeparator(localPath);
    return cut == std::string_view::npos ? std::string() : std::string(localPath.substr(0, cut + 1));
}

std::string withLocalSeparator(std::string_view folder) {
    std::string out(folder);
    // Empty text stays empty: a lone separator would turn the current folder into the root.
    if (!out.empty() && !isLocalSeparator(out.back())) out += localSeparator();
    return out;
}

}  // namespace velmora::iso
