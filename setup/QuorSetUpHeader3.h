// The recorder's configuration file: reading it into lines, taking the known values into the
// set-up, rewriting the known lines from the set-up and writing the lines out again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/decimal.h"
#include "setup/setup_state.h"

namespace kuvo::setup {

// The prefixes the editor knows, in the order they are read and rewritten. The last one is the
// starred start position, which must come after the plain one so that a starred line wins.
inline constexpr std::array<std::string_view, 14> ConfigKeys = {
    "E_NAME=", "P_AMPL=", "S_RATE=", "A_FILT=", "A_PHAS=", "GPS_ON=", "F_TIME=",
    "GPS_TI=", "GPS_OF=", "A_CHOP=", "CH_NUM=", "C_MODE=", "GPS_PO=", "*GPS_PO"};

// A configuration file is refused above this size: it cannot be one, and reading it whole
// would stall the window.
inline constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;

// NotSetUp: the file is empty, binary or holds none of the known lines.
enum class ReadStatus { Ok, Missing, Failed, TooLarge, NotSetUp };

struct ReadResult {
  ReadStatus Status = ReadStatus::Ok;
  std::string Error;  // the system's reason when Status is Failed
};

struct WriteResult {
  bool Ok = true;
  std::string Error;  // the system's reason when the file could not be written
};

// Reads every line of the file (line ends CR LF or LF), however many there are. A file that is
// not a set-up is refused and leaves configLines as they were.
ReadResult READ_CONF(const std::filesystem::path& source, std::vector<std::string>& configLines);

// Splits file bytes into lines: a line ends at LF, and a CR right before that LF is dropped.
std::vector<std::string> SplitConfigLines(std::string_view bytes);

// Whether file bytes can be a set-up: text (no control bytes but tab and line ends) holding at
// least one known line.
bool IsSetUpText(std::string_view bytes, const std::vector<std::string>& lines);

// Takes the values of the known lines into the set-up; the lines stay as they are.
void CONF2SETUP(const std::vector<std::string>& configLines, SetUpState& state);

// Rewrites every known line from the set-up; no line is added or removed.
void SETUP2CONF(const SetUpState& state, std::vector<std::string>& configLines);

// A known line that a rewrite from the set-up would give another meaning.
struct LineChange {
  size_t Line = 0;        // counted from 1
  std::string Before;     // the line as it is
  std::string After;      // the line as the set-up would write it
  size_t RepeatedIn = 0;  // the later line of the same key, whose value counts; 0: none
};

// The known lines (the experiment name aside, which follows the project name) whose value the
// set-up does not hold: a number that reads otherwise, a flag turned, another start position.
// Differences of form only (a blank before a number, a comment after it) are not changes.
std::vector<LineChange> ChangedLines(const std::vector<std::string>& configLines,
                                     const SetUpState& state);

// The lines as file bytes, each followed by CR LF.
std::string JoinConfigLines(const std::vector<std::string>& configLines);

// Writes the lines to the file. The bytes go to a temporary file beside it that then replaces
// the target, so a failed write never leaves a cut-off file behind.
WriteResult WRITE_CONF(const std::filesystem::path& target,
                       const std::vector<std::string>& configLines);

using kuvo::ReadDecimal;

}  // namespace kuvo::setup
