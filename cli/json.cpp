/*
 * Writes JSON text in its own layout. jsonText starts write at an empty indent, and write calls
 * itself for nested values, two blanks deeper each level, appending to one string; scalars and
 * keys still go through the library's dump for quoting and escaping.
 */
#include "cli/json.h"

#include <algorithm>

namespace velmora::cli {

namespace {

bool plain(const Json& value) { return !value.is_object() && !value.is_array(); }

std::string scalar(const Json& value) { return value.dump(-1, ' ', true); }

void write(const Json& value, const std::string& indent, std::string& out) {
    if (plain(value)) {
        out += scalar(value);
        return;
    }
    // A single nested element, as in [1, [2]], puts the whole outer list one item a line; the
    // inner [2] stays on its line.
    const bool inlineList = value.is_array() && std::all_of(value.begin(), value.end(), plain);
    if (value.empty() || inlineList) {
        out += value.is_array() ? "[" : "{";
        bool first = true;
        for (const Json& item : value) out += (first ? "" : ", ") + scalar(item), first = false;
        out += value.is_array() ? "]" : "}";
        return;
    }
    const std::string inner = indent + "  ";
    out += value.is_array() ? "[" : "{";
    bool first = true;
    if (value.is_array()) {
        for (const Json& item : value) {
            out += (first ? "\n" : ",\n") + inner;
            write(item, inner, out);
            first = false;
        }
    } else {
        for (const auto& [key, item] : value.items()) {
            out += (first ? "\n" : ",\n") + inner + Json(key).dump(-1, ' ', true) + ": ";
            write(item, inner, out);
            first = false;
        }
    }
    out += "\n" + indent + (value.is_array() ? "]" : "}");
}

}  // namespace

Json byteText(const std::string& bytes) {
    std::string utf8;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::string jsonText(const Json& value) {
    std::string out;
    write(value, "", out);
    return out + "\n";
}

}  // namespace velmora::cli
