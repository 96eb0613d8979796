// SELECT patterns.
#include "serve/stream_selector.h"

#include <cctype>

namespace kuvo::serve {
namespace {

// Parses SELECT patterns, decides which streams they let through, and holds a separate matcher for
// patterns with '*'. Add splits a text into location, channel and type and stores it only when
// every part passes, so Match can count on a location of zero or two characters and a channel of
// three. Matches then combines the stored patterns.
bool PatternCharacters(const std::string& s) {
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '?' && c != '-') return false;
  }
  return true;
}

bool CharactersMatch(const std::string& pattern, const std::string& text) {
  if (pattern.size() != text.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i] == '-' ? ' ' : pattern[i];
    // Only the pattern is upper-cased, so letters match only where the stream code is already in
    // upper case.
    if (p != '?' && std::toupper(static_cast<unsigned char>(p)) != text[i]) return false;
  }
  return true;
}

}  // namespace

bool StreamSelector::Add(const std::string& text) {
  Pattern p;
  p.Text = text;
  std::string s = text;
  if (!s.empty() && s[0] == '!') p.Negative = true, s.erase(0, 1);
  const size_t dot = s.find('.');
  if (dot != std::string::npos) {
    // Exactly one character must follow the dot: "BHZ.D" has its dot at 3 and size 5, while "BHZ."
    // and "BHZ.DE" are refused.
    if (dot + 2 != s.size()) return false;
    p.Type = static_cast<char>(std::toupper(static_cast<unsigned char>(s[dot + 1])));
    if (std::string("DECOTL?").find(p.Type) == std::string::npos) return false;
    s.erase(dot);
  }
  if (s.size() == 5) {
    p.Location = s.substr(0, 2);
    p.Channel = s.substr(2);
  } else if (s.size() == 3) {
    p.Channel = s;
  } else if (!s.empty() || dot == std::string::npos) {
    return false;
  } else {
    p.Channel = "???";  // ".D": every stream of that type
  }
  if (!PatternCharacters(p.Location) || !PatternCharacters(p.Channel)) return false;
  patterns_.push_back(p);
  return true;
}

bool StreamSelector::Match(const Pattern& p, const archive::StreamCode& code, char type) {
  if (p.Type != '?' && p.Type != type) return false;
  std::string location = code.Location;
  // Padding with blanks lets the pattern "--" match a stream with an empty location.
  location.resize(2, ' ');
  if (!p.Location.empty() && !CharactersMatch(p.Location, location)) return false;
  return CharactersMatch(p.Channel, code.Channel);
}

bool StreamSelector::Matches(const archive::StreamCode& code, char type) const {
  bool positive = false, anyPositive = false;
  for (const Pattern& p : patterns_) {
    if (p.Negative) {
      // A negative hit decides at once, wherever it stands in the list.
      if (Match(p, code, type)) return false;
    } else {
      anyPositive = true;
      positive = positive || Match(p, code, type);
    }
  }
  return positive || !anyPositive;
}

std::vector<std::string> StreamSelector::Patterns() const {
  std::vector<std::string> out;
  for (const Pattern& p : patterns_) out.push_back(p.Text);
  return out;
}

bool WildcardMatch(const std::string& pattern, const std::string& text) {
  // Iterative, with one point to come back to for the last '*': linear in practice and never
  // recursive, whatever a client sends.
  size_t p = 0, t = 0, star = std::string::npos, back = 0;
  while (t < text.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || std::toupper(static_cast<unsigned char>(pattern[p])) == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++, back = t;
    } else if (star != std::string::npos) {
      // The last '*' takes one more character and matching resumes behind it: for "*Z" against
      // "BHZ" it takes B, then H, and then Z matches.
      p = star + 1, t = ++back;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace kuvo::serve
