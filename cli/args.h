// A small reader for the kuvo subcommands' options: "--name value" pairs, switches and
// positional arguments, with usage errors reported as one line and exit status 2.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kuvo::cli {

// Thrown for a bad option or value; main() prints "kuvo <command>: <what>" and exits with 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ArgList {
 public:
  ArgList(int argc, char** argv);  // argv[0] is the subcommand's name

  bool Done() const { return pos_ >= args_.size(); }
  // The next argument, as given.
  std::string Next();
  // The value that follows an option; a missing value is a usage error.
  std::string Value(std::string_view option);
  // The value as a whole decimal number within [lo, hi].
  int64_t IntValue(std::string_view option, int64_t lo, int64_t hi);
  // The value as a finite number within [lo, hi].
  double RealValue(std::string_view option, double lo, double hi);
  // "on" or "off".
  bool OnOff(std::string_view option);

 private:
  std::vector<std::string> args_;
  size_t pos_ = 0;
};

// Parses a whole decimal number within [lo, hi]; nullopt when it is not one.
std::optional<int64_t> ParseInt(std::string_view text, int64_t lo, int64_t hi);
// A number as a user writes it: no exponent and no trailing zeros ("0.01", "1000000000000").
std::string PlainNumber(double value);

}  // namespace kuvo::cli
