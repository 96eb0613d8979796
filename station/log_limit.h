// The station's log under a flood: at most one line a minute of each kind, so that noise on the
// line or a storm of signals cannot fill a disk with the journal. A line's kind is its text
// without its digits (the same fault at another byte or second is the same kind); the lines
// held back are counted in the next line of their kind.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kuvo::station {

class LogLimit {
 public:
  static constexpr int64_t kWindowMs = 60'000;

  // The line to write for this one at this steady time (milliseconds), or nothing when a line
  // of its kind was written less than a minute ago.
  std::optional<std::string> Pass(const std::string& line, int64_t nowMs);

 private:
  struct Kind {
    int64_t WrittenAt = 0;
    int64_t HeldBack = 0;
  };
  std::map<std::string, Kind> kinds_;
};

}  // namespace kuvo::station
