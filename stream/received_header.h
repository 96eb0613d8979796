// Reading a header block received from the recorder: channel count, gain, sample rate,
// recorder number and version, and the header's fields as lines for the boot window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream/stream_state.h"

namespace kuvo::stream {

// The values found in a header; a key the header lacks stays empty.
struct ReceivedHeader {
  std::optional<int32_t> ChannelCount, Gain, SampleRate;
  std::optional<std::string> DeviceNo, VersionText;
  // A channel count, gain or rate has more digits than its field: no value the recorder has.
  bool Overlong = false;
};

ReceivedHeader ReadReceivedHeader(std::string_view header);

enum class HeaderVerdict {
  kTaken,            // every value found was taken
  kParametersKept,   // its channel count or rate cannot be decoded; the run keeps its own
};

// ParseReceivedHeader: takes the header in HeaderBytes into the state. Keys it lacks keep their
// previous values; a channel count or sample rate that the buffers cannot hold, that is 0, or a
// number longer than its field is refused together with the gain, and the run goes on with its
// parameters.
HeaderVerdict ParseReceivedHeader(StreamState& s);

// The header's fields, one per ";"-closed field; what follows the last ";" is not a field.
std::vector<std::string> HeaderFields(std::string_view header);

}  // namespace kuvo::stream
