// Composing the recording header.
#include "recording/recording_header.h"

#include <fstream>

#include "stream/gps_time.h"

namespace kuvo::recording {

HeaderProblem RecordingHeader::BuildRecordingHeader(stream::StreamState& s,
                                                    const std::filesystem::path& dir) {
  HeaderProblem problem;
  if (!s.UseExtHeader) {
    ComposeDefaultHeader(s);
    return problem;
  }
  std::ifstream file(dir / kConfigFileName, std::ios::binary);
  if (!file) {
    problem.StatusText = kExtHeaderMissedText;
    ComposeDefaultHeader(s);
    return problem;
  }
  configLines_.clear();
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '*') continue;
    configLines_.push_back(line);
  }
  if (file.bad()) {
    problem.StatusText = kExtHeaderMissedText;
    ComposeDefaultHeader(s);
    return problem;
  }

  const int32_t screenGain = s.Gain, screenChannels = s.ChannelCount, screenRate = s.SampleRate;
  ComposeConfigHeader(s);
  if (!stream::ParametersFit(s.ChannelCount, s.SampleRate, s.Capacity)) {
    // A channel count or rate the decoder cannot run with: keep the screen's parameters.
    s.Gain = screenGain;
    s.ChannelCount = screenChannels;
    s.SampleRate = screenRate;
    problem.StatusText = kExtHeaderRefusedText;
    ComposeDefaultHeader(s);
    return problem;
  }
  s.ExtHeaderLoaded = true;
  return problem;
}

void RecordingHeader::ComposeConfigHeader(stream::StreamState& s) {
  headerText_ = HeaderPrefix;
  for (size_t key = 0; key < HeaderKeys.size(); ++key) {
    const std::string_view prefix = HeaderKeys[key];
    bool matched = false;
    for (const std::string& line : configLines_) {
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      matched = true;
      const int32_t value = stream::ReadDecimal(std::string_view(line).substr(prefix.size()));
      if (key == 0) s.Gain = value;
      if (key == 1) s.ChannelCount = value;
      if (key == 2) s.SampleRate = value;
      headerText_ += line;
      headerText_ += ';';
    }
    if (!matched) {
      headerText_ += prefix;
      headerText_ += key == HeaderKeys.size() - 1 ? "N/A;" : "0;";
    }
  }
  headerText_ += HeaderTrailer;
  s.HeaderBytes = headerText_;
}

void RecordingHeader::ComposeDefaultHeader(stream::StreamState& s) {
  std::string body(DefaultHeaderBody);
  auto replaceValue = [&body](std::string_view key, size_t length, const std::string& value) {
    body.replace(body.find(key) + key.size(), length, value);
  };
  replaceValue("CH_NUM=", 1, std::to_string(s.ChannelCount).substr(0, 1));
  replaceValue("P_AMPL=", 1, std::to_string(s.Gain));
  replaceValue("S_RATE=", 3, std::to_string(s.SampleRate));
  headerText_ = std::string(HeaderPrefix) + body;
  s.HeaderBytes = headerText_;
}

}  // namespace kuvo::recording
