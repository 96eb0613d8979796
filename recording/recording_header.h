// The header a recording begins with: composed at START from "config.txt" or from the screen's
// settings, and the run's gain, channel count and sample rate taken from that file.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "stream/stream_state.h"

namespace kuvo::recording {

inline constexpr std::string_view kConfigFileName = "config.txt";

inline constexpr std::string_view HeaderPrefix = "MOLV_V=V0.0xxx;DEV_NO=000;E_NAME=N/A;";
inline constexpr std::string_view HeaderTrailer =
    "S_TIME=11:11:00;S_DATE=11/11/11;D_VOLT=0;E_VOLT=0;B_VOLT=0;DAT_NO=000";
// The keys of a header composed from the config file, in the order they are written.
inline constexpr std::array<std::string_view, 16> HeaderKeys = {
    "P_AMPL=", "CH_NUM=", "S_RATE=", "D_FILT=", "C_MODE=", "A_CHOP=", "F_TIME=", "GPS_TI=",
    "GPS_OF=", "A_FILT=", "A_PHAS=", "GPS_ON=", "ACQ_ON=", "PLL_XO=", "V_TCXO=", "GPS_PO="};
inline constexpr std::string_view DefaultHeaderBody =
    "P_AMPL=1;CH_NUM=3;S_RATE=100;D_FILT=31;C_MODE=0;A_CHOP=1;F_TIME=30;GPS_TI=5;GPS_OF=0;"
    "A_FILT=0;A_PHAS=0;GPS_ON=0;ACQ_ON=0;PLL_XO=0;V_TCXO=0;GPS_PO=N/A;S_TIME=11:11:00;"
    "S_DATE=11/11/11;D_VOLT=0;E_VOLT=0;B_VOLT=0;DAT_NO=000";

// What kept the config file from being used, or from being used whole; the status text is
// empty when it was used whole or not wanted.
struct HeaderProblem {
  enum class Kind {
    kNone,
    kMissing,    // there is no config file; the screen's settings apply
    kRefused,    // a config file is there but cannot be read or run with; the screen's apply
    kShortened,  // the file was used, but parts of it did not fit the recording header
  };
  Kind What = Kind::kNone;
  std::string StatusText;
};

class RecordingHeader {
 public:
  // Composes the run's header into HeaderText and the state's HeaderBytes. With UseExtHeader and
  // a readable "config.txt" in dir, the header and the run's parameters come from the file and
  // ExtHeaderLoaded is set; otherwise the header is the default one with the screen's settings.
  // A file that is no config file (not a plain file, binary, without a single known key) or
  // whose parameters the decoder cannot run with is refused like a missing one.
  HeaderProblem BuildRecordingHeader(stream::StreamState& s, const std::filesystem::path& dir);
  // The header from the config lines. It always fits a header block, as a reader of the data
  // file takes it: at most 512 characters, none of which could start a block, the fixed
  // beginning and end whole. What had to be left out for that is returned, as "KEY (why)"
  // items; the run's values are those of the file all the same.
  std::vector<std::string> ComposeConfigHeader(stream::StreamState& s);
  void ComposeDefaultHeader(stream::StreamState& s);

  const std::string& HeaderText() const { return headerText_; }
  const std::vector<std::string>& HeaderConfigLines() const { return configLines_; }

 private:
  std::string headerText_;
  // The non-comment lines of the last config file read; as many as it has.
  std::vector<std::string> configLines_;
};

// Status texts of a config file that was wanted but not used.
inline constexpr std::string_view kExtHeaderMissedText = " Ext. Header File missed; Screen Params loaded ";
inline constexpr std::string_view kExtHeaderRefusedText = " Ext. Header File invalid; Screen Params loaded ";
// Followed by what was left out, for example "GPS_PO (non-ASCII), D_FILT (repeated)".
inline constexpr std::string_view kExtHeaderShortenedText =
    " Ext. Header loaded; left out of the file header: ";

}  // namespace kuvo::recording
