// One log line a minute for each kind.
#include "station/log_limit.h"

#include <algorithm>

namespace kuvo::station {

std::optional<std::string> LogLimit::Pass(const std::string& line, int64_t nowMs) {
  std::string kind = line;
  kind.erase(std::remove_if(kind.begin(), kind.end(), [](char c) { return c >= '0' && c <= '9'; }),
             kind.end());
  auto [at, fresh] = kinds_.try_emplace(kind);
  Kind& k = at->second;
  if (!fresh && nowMs - k.WrittenAt < kWindowMs) {
    ++k.HeldBack;
    return std::nullopt;
  }
  std::string out = line;
  if (k.HeldBack > 0) {
    out += " (" + std::to_string(k.HeldBack) + " more like it in the last minute)";
  }
  k.WrittenAt = nowMs;
  k.HeldBack = 0;
  // Kinds with changing words (file names) must not grow the map without end.
  if (kinds_.size() > 256) {
    std::erase_if(kinds_, [&](const auto& e) { return nowMs - e.second.WrittenAt >= kWindowMs; });
  }
  return out;
}

}  // namespace kuvo::station
