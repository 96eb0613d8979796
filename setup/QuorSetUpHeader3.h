// The recorder's configuration file: reading it into lines, taking the known values into the
// set-up, rewriting the known lines from the set-up and writing the lines out again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "setup/setup_state.h"

#include "common/decimal.h"

namespace kuvo::setup {

// The prefixes the editor knows, in the order they are read and rewritten. The last one is the
// starred start position, which must come after the plain one so that a starred line wins.
inline constexpr std::array<std::string_view, 14> ConfigKeys = {
    "E_NAME=", "P_AMPL=", "S_RATE=", "A_FILT=", "A_PHAS=", "GPS_ON=", "F_TIME=",
    "GPS_TI=", "GPS_OF=", "A_CHOP=", "CH_NUM=", "C_MODE=", "GPS_PO=", "*GPS_PO"};

// A configuration file is refused above this size: it cannot be one, and reading it whole
// would stall the window.
inline constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;

enum class ReadStatus { Ok, Missing, Failed, TooLarge };

struct ReadResult {
  ReadStatus Status = ReadStatus::Ok;
  std::string Error;  // the system's reason when Status is Failed
};

struct WriteResult {
  bool Ok = true;
  std::string Error;  // the system's reason when the file could not be written
};

// Reads every line of the file (line ends CR LF or LF), however many there are.
ReadResult READ_CONF(const std::filesystem::path& source, std::vector<std::string>& configLines);

// Splits file bytes into lines: a line ends at LF, and a CR right before that LF is dropped.
std::vector<std::string> SplitConfigLines(std::string_view bytes);

// Takes the values of the known lines into the set-up; the lines stay as they are.
void CONF2SETUP(const std::vector<std::string>& configLines, SetUpState& state);

// Rewrites every known line from the set-up; no line is added or removed.
void SETUP2CONF(const SetUpState& state, std::vector<std::string>& configLines);

// The lines as file bytes, each followed by CR LF.
std::string JoinConfigLines(const std::vector<std::string>& configLines);

// Writes the lines to the file. The bytes go to a temporary file beside it that then replaces
// the target, so a failed write never leaves a cut-off file behind.
WriteResult WRITE_CONF(const std::filesystem::path& target,
                       const std::vector<std::string>& configLines);

using kuvo::ReadDecimal;

}  // namespace kuvo::setup
