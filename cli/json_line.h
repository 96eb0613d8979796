// JSON output of the kuvo commands: a summary is built as an ordered_json, whose keys keep the
// order they are set in, and printed as one line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kuvo::cli {

using Json = nlohmann::ordered_json;

enum class JsonLayout {
  kCompact,  // {"a":1,"b":[1,2]}
  kSpaced,   // {"a": 1, "b": [1, 2]}
};

// The value as one line of JSON. Texts are written as they are (UTF-8); a byte that is not part
// of valid UTF-8 becomes U+FFFD instead of making the line invalid.
std::string JsonLine(const Json& value, JsonLayout layout = JsonLayout::kCompact);

}  // namespace kuvo::cli
