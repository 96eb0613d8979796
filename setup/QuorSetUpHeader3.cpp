// Reading, interpreting, updating and writing the recorder's configuration file.
#include "setup/QuorSetUpHeader3.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/files/regular_file.h"
#include "setup/gps_checks.h"

namespace kuvo::setup {
namespace {

// Every key in ConfigKeys is exactly this long, which lets one constant serve both the comparison
// and the cut before the value. A key of another length would never match.
constexpr size_t kPrefixLength = 7;
// This limit and the two below apply when CONF2SETUP takes values in; SETUP2CONF writes whatever
// length the set-up holds.
constexpr size_t kValueWidth = 20;
constexpr size_t kShortTextWidth = 3;
constexpr size_t kExperimentNameWidth = 14;

// The values index ConfigKeys, so both must keep the same order. The starred key is seven
// characters with its star and therefore has no '=', which leaves the '=' at the front of that
// line's value.
enum Entry {
  kEName = 0,
  kPAmpl,
  kSRate,
  kAFilt,
  kAPhas,
  kGpsOn,
  kFTime,
  kGpsTi,
  kGpsOf,
  kAChop,
  kChNum,
  kCMode,
  kGpsPo,
  kStarredGpsPo
};

// The key must start at the first character and agree in case. The length test also guarantees
// callers that cutting the line at kPrefixLength cannot throw.
bool Matches(const std::string& line, std::string_view prefix) {
  return line.size() >= kPrefixLength && std::string_view(line).substr(0, kPrefixLength) == prefix;
}

// Handing out a pointer lets CONF2SETUP store through it and SETUP2CONF read through it, so one
// table serves both directions. Null means the entry is not a flag.
bool* FlagOf(SetUpState& state, int entry) {
  switch (entry) {
    case kAFilt:
      return &state.HighPass;
    case kAPhas:
      return &state.MinPhase;
    case kGpsOn:
      return &state.GpsConti;
    case kGpsOf:
      return &state.GpsLockOff;
    case kAChop:
      return &state.Chopper;
    case kCMode:
      return &state.HighRes;
    default:
      return nullptr;
  }
}

// The text and number fields of the entries that hold both.
std::string* TextOf(SetUpState& state, int entry, int32_t** number) {
  switch (entry) {
    case kSRate:
      *number = &state.Rate;
      return &state.RateText;
    case kFTime:
      *number = &state.GpsInterval;
      return &state.GpsIntervalText;
    case kGpsTi:
      *number = &state.GpsOnMinutes;
      return &state.GpsOnText;
    case kChNum:
      *number = &state.Channels;
      return &state.ChannelText;
    // P_AMPL also lands here because it has a text but no number; callers handle it, the name and
    // the positions in their own switch.
    default:
      *number = nullptr;
      return nullptr;
  }
}

// The entry a line belongs to, or -1 for a line the editor does not know.
int EntryOf(const std::string& line) {
  for (int entry = 0; entry < static_cast<int>(ConfigKeys.size()); ++entry) {
    if (Matches(line, ConfigKeys[entry])) return entry;
  }
  return -1;
}

// What a known line says, in a form that compares equal exactly when two lines say the same.
std::string MeaningOf(const std::string& line, int entry) {
  // The line must already have matched an entry, since a line shorter than the prefix would make
  // substr throw.
  const std::string value = line.substr(kPrefixLength);
  switch (entry) {
    case kGpsPo:
    case kStarredGpsPo: {
      // Drops the '=' that the starred key leaves in front of the value.
      std::string position = entry == kStarredGpsPo && !value.empty() ? value.substr(1) : value;
      // For example, ">SIP-05+007+0000 camp" is cut to its first 16 characters. Text that does not
      // begin with a valid position is compared whole.
      if (position.size() > kStartPositionLength &&
          IsStartPosition(std::string_view(position).substr(0, kStartPositionLength))) {
        position.resize(kStartPositionLength);  // text after the position is no part of it
      }
      return (entry == kStarredGpsPo ? "*" : "") + position;
    }
    case kAFilt:
    case kAPhas:
    case kGpsOn:
    case kGpsOf:
    case kAChop:
    case kCMode:
      // Any nonzero number counts as set, so a flag given as 5 equals the "1" that SETUP2CONF
      // writes for it.
      return ReadDecimal(value) != 0 ? "1" : "0";
    default:
      return std::to_string(ReadDecimal(value));
  }
}

// Copies the message at once, because strerror may reuse its buffer on a later call.
std::string SysError(int error) {
  return std::strerror(error);
}

}  // namespace

// Empty input gives no lines, and a final LF adds no empty line after it. For example,
// "A\r\n\r\nB" gives "A", "" and "B". A CR at the very end without an LF stays in its line.
std::vector<std::string> SplitConfigLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // Taken before a CR is trimmed from the end, so that the next line still starts after the LF.
    size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos)
      end = bytes.size();
    else if (end > start && bytes[end - 1] == '\r')
      --end;
    lines.emplace_back(bytes.substr(start, end - start));
    start = next;
  }
  return lines;
}

ReadResult READ_CONF(const std::filesystem::path& source, std::vector<std::string>& configLines) {
  // Never a pipe or a device: the form would wait for it for good.
  const platform::FileRead read = platform::ReadRegularFile(source, kMaxConfigBytes);
  if (!read.Content) {
    if (read.Missing) return {ReadStatus::Missing, read.Error};
    if (read.TooLarge) return {ReadStatus::TooLarge, {}};
    return {ReadStatus::Failed, read.Error};
  }
  const std::string& bytes = *read.Content;
  std::vector<std::string> lines = SplitConfigLines(bytes);
  if (!IsSetUpText(bytes, lines)) return {ReadStatus::NotSetUp, {}};
  // The caller's lines are replaced only here, after every check has passed, so any refusal leaves
  // them untouched.
  configLines = std::move(lines);
  return {};
}

bool IsSetUpText(std::string_view bytes, const std::vector<std::string>& lines) {
  // The bytes are taken as unsigned so that those from 0x80 up, as in accented letters, pass; as
  // negative values they would fall below 0x20 and be refused.
  for (unsigned char c : bytes) {
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) return false;
  }
  for (const std::string& line : lines) {
    if (EntryOf(line) >= 0) return true;
  }
  return false;
}

void CONF2SETUP(const std::vector<std::string>& configLines, SetUpState& state) {
  // Going key by key makes the order of ConfigKeys outrank the order of lines in the file: a
  // starred position wins even when a plain one stands below it. Within one key, the last line
  // wins. Fields whose key is absent keep their earlier value.
  for (int entry = 0; entry < static_cast<int>(ConfigKeys.size()); ++entry) {
    for (const std::string& line : configLines) {
      if (!Matches(line, ConfigKeys[entry])) continue;
      std::string value = line.substr(kPrefixLength, kValueWidth);
      if (bool* flag = FlagOf(state, entry)) {
        *flag = ReadDecimal(value) != 0;
        continue;
      }
      int32_t* number = nullptr;
      // The text keeps three characters while the number is read from the wider value. SETUP2CONF
      // writes the text back, not the number, so code that changes one has to keep the other in
      // step.
      if (std::string* text = TextOf(state, entry, &number)) {
        *text = value.substr(0, kShortTextWidth);
        *number = ReadDecimal(value);
        continue;
      }
      switch (entry) {
        case kEName:
          state.ExperimentName = value.substr(0, kExperimentNameWidth);
          break;
        case kPAmpl:
          state.GainText = value.substr(0, kShortTextWidth);
          break;
        case kGpsPo:
          state.StartPos = value;
          state.ApplyStartPos = true;
          break;
        case kStarredGpsPo:
          state.StartPos = value.empty() ? value : value.substr(1);
          state.ApplyStartPos = false;
          break;
        default:
          break;
      }
    }
  }
}

// Each known line is replaced whole, so whatever followed the value survives only as far as the
// set-up's text fields kept it. Repeated lines of a key all receive the same value.
void SETUP2CONF(const SetUpState& state, std::vector<std::string>& configLines) {
  SetUpState values = state;  // the lookups hand out pointers to non-const fields
  const std::string position = std::string("GPS_PO=") + state.StartPos;
  for (int entry = 0; entry < static_cast<int>(ConfigKeys.size()); ++entry) {
    const std::string prefix(ConfigKeys[entry]);
    for (std::string& line : configLines) {
      if (!Matches(line, prefix)) continue;
      if (bool* flag = FlagOf(values, entry)) {
        line = prefix + (*flag ? "1" : "0");
        continue;
      }
      int32_t* number = nullptr;
      if (std::string* text = TextOf(values, entry, &number)) {
        line = prefix + *text;
        continue;
      }
      switch (entry) {
        case kEName:
          line = prefix + state.ExperimentName;
          break;
        case kPAmpl:
          line = prefix + state.GainText;
          break;
        case kGpsPo:
        case kStarredGpsPo:
          // The star follows ApplyStartPos, not the line's old form, so a plain line can become
          // starred. The later pass for the starred key then meets it again and writes the same
          // text, which does no harm.
          line = (state.ApplyStartPos ? "" : "*") + position;
          break;
        default:
          break;
      }
    }
  }
}

std::vector<LineChange> ChangedLines(const std::vector<std::string>& configLines,
                                     const SetUpState& state) {
  // Works on a copy, and since SETUP2CONF neither adds nor removes lines, index i means the same
  // line in both lists.
  std::vector<std::string> rewritten = configLines;
  SETUP2CONF(state, rewritten);
  std::vector<LineChange> changes;
  for (size_t i = 0; i < configLines.size(); ++i) {
    const int before = EntryOf(configLines[i]);
    if (before < 0 || before == kEName) continue;
    // The rewritten line's entry is looked up afresh because a position line may have gained or
    // lost its star. The star is part of the meaning, so that alone counts as a change.
    if (MeaningOf(configLines[i], before) != MeaningOf(rewritten[i], EntryOf(rewritten[i]))) {
      // A key given again further down: its last line is the one that counts.
      size_t last = 0;
      for (size_t j = i + 1; j < configLines.size(); ++j) {
        if (EntryOf(configLines[j]) == before) last = j + 1;
      }
      changes.push_back({i + 1, configLines[i], rewritten[i], last});
    }
  }
  return changes;
}

// Lines read with a bare LF come out with CR LF, and a last line that had no line end gains one.
std::string JoinConfigLines(const std::vector<std::string>& configLines) {
  std::string bytes;
  for (const std::string& line : configLines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

WriteResult WRITE_CONF(const std::filesystem::path& target,
                       const std::vector<std::string>& configLines) {
  std::filesystem::path temporary = target;
  // Appends to the file name itself, so config.txt gives config.txt.new in the same folder, where
  // a rename need not cross file systems. A leftover file of that name is overwritten.
  temporary += ".new";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return {false, SysError(errno)};
  const std::string bytes = JoinConfigLines(configLines);
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved before fclose, which may change errno.
  int error = errno;
  // Buffered bytes may reach the disk only at closing, so a full disk can first show here. After a
  // failed fwrite the file is still closed, but the earlier error is the one reported.
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  std::error_code code;
  if (!written) {
    std::filesystem::remove(temporary, code);
    return {false, SysError(error)};
  }
  std::filesystem::rename(temporary, target, code);
  if (code) {
    // A separate code keeps the removal from overwriting the rename's error, which is returned
    // below.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return {false, code.message()};
  }
  return {};
}

}  // namespace kuvo::setup
