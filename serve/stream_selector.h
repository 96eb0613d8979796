// The streams a SeedLink client asked for with SELECT: patterns LLCCC.T (location, channel,
// type), the location and the type optional, '?' for any one character, '-' for a blank in the
// location, a leading '!' to leave streams out. A stream is sent when it matches any positive
// pattern (or there is none) and no negative one.
#pragma once

#include <string>
#include <vector>

#include "archive/mseed_trace.h"

namespace kuvo::serve {

class StreamSelector {
 public:
  // Adds a pattern; false (and nothing added) when it is not one.
  bool Add(const std::string& pattern);
  void Clear() { patterns_.clear(); }
  bool Empty() const { return patterns_.empty(); }
  // Whether a record of the stream and type ('D' for data) is to be sent.
  bool Matches(const archive::StreamCode& code, char type = 'D') const;
  // The patterns as given, for INFO CONNECTIONS.
  std::vector<std::string> Patterns() const;

 private:
  struct Pattern {
    std::string Text;
    bool Negative = false;
    std::string Location;  // two characters, or empty for any
    std::string Channel;   // three
    char Type = '?';
  };
  static bool Match(const Pattern& p, const archive::StreamCode& code, char type);
  std::vector<Pattern> patterns_;
};

// Whether a code matches a pattern with '?' for any one character and '*' for any run of them
// (station and network names in STATION).
bool WildcardMatch(const std::string& pattern, const std::string& text);

}  // namespace kuvo::serve
