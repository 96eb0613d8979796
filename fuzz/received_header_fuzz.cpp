// Feeds arbitrary bytes to the reader of a header block received from the recorder, over a run
// whose parameters the first byte chooses, and checks that the run can always go on decoding.
// Input: one byte (bit 0 one channel, else three; bits 1-3 sample rate; bit 4 the plotter's
// buffers), then the header's characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "stream/received_header.h"

using kuvo::stream::StreamState;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  constexpr int32_t kRates[] = {50, 100, 200, 400, 800};
  StreamState s(data[0] & 0x10 ? kuvo::stream::kPlotterCapacity : kuvo::stream::kMonitorCapacity);
  s.ChannelCount = data[0] & 1 ? 1 : 3;
  s.SampleRate = kRates[(data[0] >> 1 & 7) % 5];
  const int32_t channels = s.ChannelCount, rate = s.SampleRate, gain = s.Gain;
  s.HeaderBytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);

  const kuvo::stream::HeaderVerdict verdict = kuvo::stream::ParseReceivedHeader(s);
  // Whatever the header says, the buffers hold what the run decodes next.
  if (!kuvo::stream::ParametersFit(s.ChannelCount, s.SampleRate, s.Capacity)) std::abort();
  if (verdict == kuvo::stream::HeaderVerdict::kParametersKept &&
      (s.ChannelCount != channels || s.SampleRate != rate || s.Gain != gain)) {
    std::abort();
  }
  if (s.DeviceNo.size() > 3 || s.VersionText.size() > 10) std::abort();

  // The fields are the header's ";"-closed pieces, in order.
  size_t at = 0;
  for (const std::string& field : kuvo::stream::HeaderFields(s.HeaderBytes)) {
    if (s.HeaderBytes.compare(at, field.size(), field) != 0 ||
        s.HeaderBytes[at + field.size()] != ';') {
      std::abort();
    }
    at += field.size() + 1;
  }
  return 0;
}
