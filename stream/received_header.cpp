// Reading a received header block.
#include "stream/received_header.h"

#include "stream/gps_time.h"

namespace kuvo::stream {
namespace {

// The value characters of a key at its first occurrence, or nullopt without the key.
std::optional<std::string_view> After(std::string_view header, std::string_view key) {
  size_t at = header.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  return header.substr(at + key.size());
}

// Character n (0-based) of a value, or 0 when the header ends before it.
char CharAt(std::string_view value, size_t n) { return n < value.size() ? value[n] : '\0'; }

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

ReceivedHeader ReadReceivedHeader(std::string_view header) {
  ReceivedHeader h;
  // A number is read from as many characters as its field has; a digit right behind them means
  // a longer number than any the recorder offers, which would otherwise be read as its head
  // (S_RATE=100000 as 100).
  auto number = [&h](std::string_view value, size_t length) {
    if (IsDigit(CharAt(value, length))) h.Overlong = true;
    return ReadDecimal(value.substr(0, length));
  };
  if (auto v = After(header, "CH_NUM=")) h.ChannelCount = number(*v, 1);
  if (auto v = After(header, "P_AMPL=")) h.Gain = number(*v, CharAt(*v, 1) == ';' ? 1 : 2);
  if (auto v = After(header, "S_RATE=")) h.SampleRate = number(*v, CharAt(*v, 2) == ';' ? 2 : 3);
  if (auto v = After(header, "DEV_NO=")) h.DeviceNo = std::string(v->substr(0, 3));
  if (auto v = After(header, "MOLV_V=")) h.VersionText = std::string(v->substr(0, std::min<size_t>(v->find(';'), 10)));
  return h;
}

HeaderVerdict ParseReceivedHeader(StreamState& s) {
  const ReceivedHeader h = ReadReceivedHeader(s.HeaderBytes);
  if (h.DeviceNo) s.DeviceNo = *h.DeviceNo;
  if (h.VersionText) s.VersionText = *h.VersionText;
  const int32_t channels = h.ChannelCount.value_or(s.ChannelCount);
  const int32_t rate = h.SampleRate.value_or(s.SampleRate);
  if (h.Overlong || !ParametersFit(channels, rate, s.Capacity))
    return HeaderVerdict::kParametersKept;
  s.ChannelCount = channels;
  s.SampleRate = rate;
  if (h.Gain) s.Gain = *h.Gain;
  return HeaderVerdict::kTaken;
}

std::vector<std::string> HeaderFields(std::string_view header) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at = header.find(';'); at != std::string_view::npos; at = header.find(';', start)) {
    fields.emplace_back(header.substr(start, at - start));
    start = at + 1;
  }
  return fields;
}

}  // namespace kuvo::stream
