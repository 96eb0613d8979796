// One line of JSON in either layout; the library writes every scalar, so only the separators of
// the spaced layout are ours.
#include "cli/json_line.h"

namespace kuvo::cli {
namespace {

std::string Scalar(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string JsonLine(const Json& value, JsonLayout layout) {
  if (layout == JsonLayout::kCompact || !value.is_structured()) return Scalar(value);
  std::string line = value.is_object() ? "{" : "[";
  bool first = true;
  for (const auto& item : value.items()) {
    if (!first) line += ", ";
    first = false;
    if (value.is_object()) line += Scalar(item.key()) + ": ";
    line += JsonLine(item.value(), layout);
  }
  return line + (value.is_object() ? "}" : "]");
}

}  // namespace kuvo::cli
