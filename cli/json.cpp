#include "cli/json.h"

#include <cstdio>

namespace velmora::cli {

std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

JsonObject& JsonObject::raw(const char* key, const std::string& value) {
    members_.emplace_back(key, value);
    return *this;
}

JsonObject& JsonObject::number(const char* key, double value) {
    char n[32];
    std::snprintf(n, sizeof n, "%.0f", value);
    return raw(key, n);
}

std::string JsonObject::str(const std::string& indent) const {
    std::string out = "{";
    for (size_t i = 0; i < members_.size(); ++i)
        out += (i ? ",\n" : "\n") + indent + jsonText(members_[i].first) + ": " + members_[i].second;
    return out + "\n" + indent.substr(2) + "}";
}

std::string jsonList(const std::vector<int16_t>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

std::string jsonList(const std::vector<std::string>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + jsonText(values[i]);
    return out + "]";
}

}  // namespace velmora::cli
