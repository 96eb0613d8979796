// Feeds arbitrary bytes to the recording header's composer as "config.txt", with the screen's
// settings chosen by the first byte, and checks that the run's parameters always fit its
// buffers and that the header keeps its frame and fits a header block.
// Input: one byte (bit 0 one channel, else three; bits 1-3 sample rate; bits 4-6 gain), then
// the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/scratch_dir.h"
#include "recording/recording_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const kuvo::fuzz::ScratchDir dir("kuvo-fuzz-header");
  {
    std::ofstream config(dir.path / kuvo::recording::kConfigFileName,
                         std::ios::binary | std::ios::trunc);
    config.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
  }
  constexpr int32_t kRates[] = {50, 100, 200, 400, 800};
  constexpr int32_t kGains[] = {1, 2, 4, 8, 16, 32, 64};
  kuvo::stream::StreamState s;
  s.ChannelCount = data[0] & 1 ? 1 : 3;
  s.SampleRate = kRates[(data[0] >> 1 & 7) % 5];
  s.Gain = kGains[(data[0] >> 4 & 7) % 7];
  s.UseExtHeader = true;
  const int32_t channels = s.ChannelCount, rate = s.SampleRate, gain = s.Gain;

  kuvo::recording::RecordingHeader header;
  const kuvo::recording::HeaderProblem problem = header.BuildRecordingHeader(s, dir.path);
  if (!kuvo::stream::ParametersFit(s.ChannelCount, s.SampleRate, s.Capacity)) std::abort();
  if (!s.ExtHeaderLoaded && (problem.StatusText.empty() || s.ChannelCount != channels ||
                             s.SampleRate != rate || s.Gain != gain)) {
    std::abort();
  }
  const std::string& text = s.HeaderBytes;
  if (text != header.HeaderText() || !text.starts_with(kuvo::recording::HeaderPrefix) ||
      !text.ends_with(kuvo::recording::HeaderTrailer)) {
    std::abort();
  }
  // It is one header block to a reader of the data file: no byte that starts a block, and no
  // longer than a reader takes.
  if (text.size() > 512) std::abort();
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
  return 0;
}
