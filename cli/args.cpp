// Option reading shared by every kuvo subcommand.
#include "cli/args.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kuvo::cli {

// Reads the arguments once from left to right: the position only moves forward, so a value must be
// taken directly after its option's name. The typed readers get their text through Value and
// accept it only as a whole, or throw a UsageError that quotes it.
ArgList::ArgList(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

std::string ArgList::Next() {
  return Done() ? std::string() : args_[pos_++];
}

std::string ArgList::Value(std::string_view option) {
  // Only a missing argument is refused; one that looks like an option is taken as the value.
  if (Done()) throw UsageError(std::string(option) + " needs a value");
  return args_[pos_++];
}

int64_t ArgList::IntValue(std::string_view option, int64_t lo, int64_t hi) {
  std::string text = Value(option);
  auto value = ParseInt(text, lo, hi);
  if (!value) {
    throw UsageError(std::string(option) + " takes a whole number from " + std::to_string(lo) +
                     " to " + std::to_string(hi) + ", not '" + text + "'");
  }
  return *value;
}

double ArgList::RealValue(std::string_view option, double lo, double hi) {
  std::string text = Value(option);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The tests refuse in turn text with no number, trailing characters as in "5x", and "inf" or
  // "nan"; nan would slip past both range comparisons.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < lo || value > hi) {
    throw UsageError(std::string(option) + " takes a number from " + PlainNumber(lo) + " to " +
                     PlainNumber(hi) + ", not '" + text + "'");
  }
  return value;
}

bool ArgList::OnOff(std::string_view option) {
  std::string text = Value(option);
  if (text == "on") return true;
  if (text == "off") return false;
  throw UsageError(std::string(option) + " takes on or off, not '" + text + "'");
}

std::string PlainNumber(double value) {
  // The shortest fixed notation that reads back as the same number.
  char text[400];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

std::optional<int64_t> ParseInt(std::string_view text, int64_t lo, int64_t hi) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "12x" fails on the end test, and
  // a number too large for 64 bits fails on ec.
  if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) {
    return std::nullopt;
  }
  return value;
}

}  // namespace kuvo::cli
