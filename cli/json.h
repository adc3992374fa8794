// JSON output of the commands' --json forms, built with nlohmann::json and
// written in one layout: an object's members one a line, lists of plain values
// on one line.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace velmora::cli {

using Json = nlohmann::ordered_json;

// A byte string (drive names, file names) as a JSON string: each byte is one
// character, so bytes outside ASCII come out as \u00XX.
Json byteText(const std::string& bytes);

// `value` in the layout above, ASCII only, with a final newline.
std::string jsonText(const Json& value);

}  // namespace velmora::cli
