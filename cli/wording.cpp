/*
 * Builds short texts by plain string work, and hands a description back unchanged unless its whole
 * start matches the member pattern.
 */
#include "cli/wording.h"

#include <cctype>
#include <string_view>

namespace velmora::cli {

std::string counted(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string withoutMemberPrefix(const std::string& description) {
    constexpr std::string_view kStart = "Fun";
    if (!description.starts_with(kStart)) return description;
    // The member's name starts with a capital: "Function:" is a word, not a member.
    size_t at = kStart.size();
    if (at >= description.size() || !std::isupper(static_cast<unsigned char>(description[at]))) return description;
    while (at < description.size() && std::isalpha(static_cast<unsigned char>(description[at]))) ++at;
    while (at < description.size() && description[at] == ' ') ++at;
    if (at >= description.size() || description[at] != ':') return description;
    // "FunInit :No disc" gives "No disc". The text after the colon is kept as it is, a leading
    // blank included.
    return description.substr(at + 1);
}

}  // namespace velmora::cli
