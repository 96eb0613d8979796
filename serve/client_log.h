// The SeedLink server's clients in the log as counts, not a line each: at most one line a
// minute, and only for a minute in which clients came, went, were dropped or were refused, with
// the count of each reason and the latest client it was said of. A flood of connections cannot
// flood the log.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kuvo::serve {

class ClientLog {
 public:
  explicit ClientLog(int64_t windowMs = 60'000) : windowMs_(windowMs) {}

  // What happened, at a steady time in milliseconds.
  void Connected(int64_t nowMs);
  void Closed(int64_t nowMs);
  void Dropped(const std::string& why, const std::string& who, int64_t nowMs);
  void Refused(const std::string& why, const std::string& who, int64_t nowMs);
  // The line once a window has passed since the first thing counted in it, or with `atEnd`
  // whatever is counted; nothing when nothing is. `open`: the clients connected now.
  std::optional<std::string> Line(int64_t nowMs, size_t open, bool atEnd = false);

 private:
  struct Reason {
    int64_t Count = 0;
    std::string Last;
  };
  void Begin(int64_t nowMs);

  int64_t windowMs_;
  int64_t startMs_ = -1;  // of the window being counted; -1: none
  int64_t connected_ = 0, closed_ = 0;
  std::map<std::string, Reason> dropped_, refused_;
};

}  // namespace kuvo::serve
