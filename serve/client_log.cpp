// Counting the server's clients for the log.
#include "serve/client_log.h"

#include <algorithm>

namespace kuvo::serve {

// Counts client events and turns them into one log line per window. The first event sets startMs_
// through Begin, and later ones leave it alone, so a window starts with an event and not at a
// fixed beat. Line gives nothing until the window has passed or atEnd is set; then it writes the
// counts and resets the object, keeping only windowMs_.
void ClientLog::Begin(int64_t nowMs) {
  if (startMs_ < 0) startMs_ = nowMs;
}

void ClientLog::Connected(int64_t nowMs) {
  Begin(nowMs);
  ++connected_;
}

void ClientLog::Closed(int64_t nowMs) {
  Begin(nowMs);
  ++closed_;
}

void ClientLog::Dropped(const std::string& why, const std::string& who, int64_t nowMs) {
  Begin(nowMs);
  Reason& r = dropped_[why];
  ++r.Count;
  r.Last = who;
}

void ClientLog::Refused(const std::string& why, const std::string& who, int64_t nowMs) {
  Begin(nowMs);
  Reason& r = refused_[why];
  ++r.Count;
  r.Last = who;
}

std::optional<std::string> ClientLog::Line(int64_t nowMs, size_t open, bool atEnd) {
  if (startMs_ < 0 || (!atEnd && nowMs - startMs_ < windowMs_)) return std::nullopt;
  // "5000 dropped (4990 a command line longer than 255 bytes, the last 127.0.0.1:40312; ...)".
  const auto reasons = [](const char* what, const std::map<std::string, Reason>& all) {
    // The total goes in front of the list, so both are gathered in one pass; reasons come in the
    // map's alphabetical order.
    int64_t total = 0;
    std::string each;
    for (const auto& [why, r] : all) {
      total += r.Count;
      each +=
          (each.empty() ? "" : "; ") + std::to_string(r.Count) + " " + why + ", the last " + r.Last;
    }
    return std::to_string(total) + " " + what + " (" + each + ")";
  };
  // Rounded to the nearest second and at least 1: 60400 ms gives 60, 200 ms gives 1.
  std::string line = "SeedLink clients in the last " +
                     std::to_string(std::max<int64_t>((nowMs - startMs_ + 500) / 1000, 1)) +
                     " s: " + std::to_string(connected_) + " connected, " +
                     std::to_string(closed_) + " closed";
  if (!dropped_.empty()) line += ", " + reasons("dropped", dropped_);
  if (!refused_.empty()) line += ", " + reasons("refused", refused_);
  line += "; " + std::to_string(open) + " connected now";
  *this = ClientLog(windowMs_);
  return line;
}

}  // namespace kuvo::serve
