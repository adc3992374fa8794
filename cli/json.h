// JSON output of the commands' --json forms: text escaping and a small object writer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::cli {

// A JSON string literal of `text`; control and non-ASCII bytes are written as \u00XX.
std::string jsonText(const std::string& text);

// An object written member by member, values already in JSON form.
class JsonObject {
public:
    JsonObject& raw(const char* key, const std::string& value);
    JsonObject& text(const char* key, const std::string& value) { return raw(key, jsonText(value)); }
    JsonObject& number(const char* key, double value);
    JsonObject& flag(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
    // One member a line, indented by `indent`; the closing brace two spaces less.
    std::string str(const std::string& indent = "  ") const;

private:
    std::vector<std::pair<std::string, std::string>> members_;
};

std::string jsonList(const std::vector<int16_t>& values);
std::string jsonList(const std::vector<std::string>& values);

}  // namespace velmora::cli
