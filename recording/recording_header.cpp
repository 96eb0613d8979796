// Composing the recording header.
#include "recording/recording_header.h"

#include <algorithm>
#include <sstream>

#include "platform/files/regular_file.h"
#include "stream/gps_time.h"
#include "stream/stream_reader.h"

namespace kuvo::recording {

namespace {

// The longest header block a reader of the data file takes whole.
constexpr size_t kMaxHeaderLength = stream::kMaxReceivedHeader;
// Far beyond any configuration file the set-up editor writes.
constexpr uint64_t kMaxConfigFileBytes = 1 << 20;

bool IsKeyLine(std::string_view line) {
  for (std::string_view key : HeaderKeys) {
    if (line.starts_with(key)) return true;
  }
  return false;
}

// A config line as it can stand in a header: a byte from 0x80 would start a block of its own.
std::string SevenBit(std::string_view line) {
  std::string out;
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  }
  return out;
}

}  // namespace

HeaderProblem RecordingHeader::BuildRecordingHeader(stream::StreamState& s,
                                                    const std::filesystem::path& dir) {
  using Kind = HeaderProblem::Kind;
  auto fallBack = [&](Kind what, std::string_view text) {
    ComposeDefaultHeader(s);
    return HeaderProblem{what, std::string(text)};
  };
  if (!s.UseExtHeader) return fallBack(Kind::kNone, "");

  const std::filesystem::path path = dir / kConfigFileName;
  // A directory, a device or a pipe of that name is no config file (and a pipe would never
  // end); nor is a file far beyond any configuration's size.
  const platform::FileRead read = platform::ReadRegularFile(path, kMaxConfigFileBytes);
  if (read.Missing) return fallBack(Kind::kMissing, kExtHeaderMissedText);
  if (!read.Content) {
    const bool refused = read.TooLarge || !platform::SpecialKind(path).empty();
    return fallBack(Kind::kRefused, refused ? kExtHeaderRefusedText : kExtHeaderMissedText);
  }
  const std::string& content = *read.Content;

  std::vector<std::string> lines;
  std::istringstream text(content);
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '*') continue;
    lines.push_back(line);
  }
  // A binary file, or text without a single configuration line, is not the recorder's config.
  if (content.find('\0') != std::string::npos ||
      std::none_of(lines.begin(), lines.end(), IsKeyLine)) {
    return fallBack(Kind::kRefused, kExtHeaderRefusedText);
  }
  configLines_ = std::move(lines);

  const int32_t screenGain = s.Gain, screenChannels = s.ChannelCount, screenRate = s.SampleRate;
  const std::vector<std::string> leftOut = ComposeConfigHeader(s);
  if (!stream::ParametersFit(s.ChannelCount, s.SampleRate, s.Capacity)) {
    // A channel count or rate the decoder cannot run with: keep the screen's parameters.
    s.Gain = screenGain;
    s.ChannelCount = screenChannels;
    s.SampleRate = screenRate;
    return fallBack(Kind::kRefused, kExtHeaderRefusedText);
  }
  s.ExtHeaderLoaded = true;
  if (leftOut.empty()) return {};
  std::string note(kExtHeaderShortenedText);
  for (size_t i = 0; i < leftOut.size(); ++i) note += (i ? ", " : "") + leftOut[i];
  return {Kind::kShortened, note + " "};
}

std::vector<std::string> RecordingHeader::ComposeConfigHeader(stream::StreamState& s) {
  std::vector<std::string> leftOut;
  auto note = [&leftOut](std::string_view prefix, std::string_view why) {
    std::string item =
        std::string(prefix.substr(0, prefix.size() - 1)) + " (" + std::string(why) + ")";
    if (std::find(leftOut.begin(), leftOut.end(), item) == leftOut.end()) leftOut.push_back(item);
  };

  // What a key stands as without a line: 0 (N/A for the position); the run keeps its value.
  auto noLine = [](size_t key) {
    return std::string(HeaderKeys[key]) + (key == HeaderKeys.size() - 1 ? "N/A;" : "0;");
  };
  // The fields of each key in table order: every matching line, or the key's stand-in.
  std::array<std::vector<std::string>, HeaderKeys.size()> fields;
  std::array<bool, HeaderKeys.size()> fromFile{};
  for (size_t key = 0; key < HeaderKeys.size(); ++key) {
    const std::string_view prefix = HeaderKeys[key];
    for (const std::string& line : configLines_) {
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      const int32_t value = stream::ReadDecimal(std::string_view(line).substr(prefix.size()));
      if (key == 0) s.Gain = value;
      if (key == 1) s.ChannelCount = value;
      if (key == 2) s.SampleRate = value;
      std::string field = SevenBit(line);
      if (field.size() != line.size()) note(prefix, "non-ASCII");
      fields[key].push_back(field + ";");
      fromFile[key] = true;
    }
    if (!fromFile[key]) fields[key].push_back(noLine(key));
  }

  // What a line shrinks to when it does not fit: for the run's parameters the value the run
  // takes, so that the header still tells how to read the stream; else the key's stand-in.
  auto shrunk = [&s, &noLine](size_t key) {
    const std::string prefix(HeaderKeys[key]);
    if (key == 0) return prefix + std::to_string(s.Gain) + ";";
    if (key == 1) return prefix + std::to_string(s.ChannelCount) + ";";
    if (key == 2) return prefix + std::to_string(s.SampleRate) + ";";
    return noLine(key);
  };
  auto length = [&fields] {
    size_t n = 0;
    for (const auto& key : fields) {
      for (const std::string& field : key) n += field.size();
    }
    return n;
  };
  const size_t room = kMaxHeaderLength - HeaderPrefix.size() - HeaderTrailer.size();
  if (length() > room) {
    // Too long for a header block: a key that stands on several lines keeps only its last,
    // the one that is in force; then the longest lines give way, one by one.
    for (size_t key = 0; key < fields.size(); ++key) {
      if (fields[key].size() < 2) continue;
      fields[key].erase(fields[key].begin(), fields[key].end() - 1);
      note(HeaderKeys[key], "repeated");
    }
    while (length() > room) {
      size_t longest = 0, most = 0;
      for (size_t key = 0; key < fields.size(); ++key) {
        const size_t size = fields[key].front().size(), to = shrunk(key).size();
        if (fromFile[key] && size > to && size - to > most) most = size - to, longest = key;
      }
      if (most == 0) break;  // cannot happen: the shrunk fields are far shorter than the room
      fields[longest] = {shrunk(longest)};
      fromFile[longest] = false;
      note(HeaderKeys[longest], "too long");
    }
  }

  headerText_ = HeaderPrefix;
  for (const auto& key : fields) {
    for (const std::string& field : key) headerText_ += field;
  }
  headerText_ += HeaderTrailer;
  s.HeaderBytes = headerText_;
  return leftOut;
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
