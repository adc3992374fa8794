/*
 * Reduces text to one of two permitted character sets, upper-casing letters and dropping what does
 * not fit, through one filter that both public functions share.
 */
#include "iso/identifiers.h"

namespace velmora::iso {

namespace {

constexpr std::string_view kDSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_.-";
constexpr std::string_view kASet = " !\"%&'()*+,-./:;<=>?0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

std::string filter(std::string_view text, std::string_view allowed, size_t longest) {
    std::string out;
    for (char c : text) {
        // The limit counts kept characters, not those read: "a#b" with a limit of 2 gives "AB".
        if (out.size() == longest) break;
        // Only ASCII letters are converted, independent of the locale.
        char upper = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (allowed.find(upper) != std::string_view::npos) out += upper;
    }
    return out;
}

}  // namespace

std::string filterDCharacters(std::string_view text, size_t longest) { return filter(text, kDSet, longest); }
std::string filterACharacters(std::string_view text, size_t longest) { return filter(text, kASet, longest); }

}  // namespace velmora::iso
