// A recording run without a window: START, the stream's bytes, STOP; and a stream builder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "recording/data_file.h"
#include "recording/recording_header.h"
#include "sim/simulator.h"
#include "stream/block_decoder.h"
#include "stream/plot_window.h"
#include "stream/stream_reader.h"

namespace kuvo::recording::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Takes a received header the way the monitor does: the recorder's number, and the file's
// header is now the recorder's own.
struct HeaderTakingEvents : stream::UndrawnPlotEvents {
  explicit HeaderTakingEvents(stream::StreamState& s) : UndrawnPlotEvents(s), s(s) {}
  bool HeaderBlockReceived() override {
    size_t at = s.HeaderBytes.find("DEV_NO=");
    if (at != std::string::npos) s.DeviceNo = s.HeaderBytes.substr(at + 7, 3);
    s.NoRecorderHeader = false;
    return false;
  }
  stream::StreamState& s;
};

struct RecordingRun {
  explicit RecordingRun(std::filesystem::path directory, int32_t channels = 3, int32_t rate = 100)
      : dir(std::move(directory)) {
    s.ChannelCount = channels;
    s.SampleRate = rate;
  }
  void Start(platform::LocalTime clock = {2026, 12, 14, 9, 8, 7}, int32_t plotSeconds = 8) {
    s.ExtHeaderLoaded = false;
    s.NoRecorderHeader = true;
    s.DeviceNo = "000";
    s.UseExtHeader = false;
    s.PlotSeconds = plotSeconds;
    s.ResetForRun();
    s.SaveStream = true;
    header.BuildRecordingHeader(s, dir);
    file.TakeStartClock(clock);
    ASSERT_TRUE(file.OpenDataFile());
    reader.Begin();
  }
  void Feed(const Bytes& bytes) { reader.Feed(bytes); }
  bool Stop() {
    reader.Stop();
    return file.CloseDataFile();
  }
  Bytes Written() const { return ReadBytes(file.FinalPath()); }

  std::filesystem::path dir;
  stream::StreamState s;
  stream::RunLists lists;
  stream::BlockDecoder decoder{s, lists};
  HeaderTakingEvents events{s};
  stream::StreamReader reader{s, decoder, events};
  RecordingHeader header;
  DataFile file{s, dir};
  bool wired = [this] {
    decoder.SetRecordSink(&file);
    reader.SetRecordSink(&file);
    return true;
  }();
};

// Builds streams block by block, with known samples, GPS times and shift values.
struct StreamBuilder {
  int32_t Channels = 3;
  int64_t Blocks = 0;
  int32_t ShiftRaw = 1000;
  sim::SimOptions Gps;  // GPS-UTC offset, satellites
  Bytes Out;

  // 2026-12-15 12:00:00 UTC plus s seconds.
  static int64_t Utc(int64_t s) { return 1'797'336'000 + s; }

  void Data(uint8_t lead = 0x80) {
    Out.push_back(lead);
    for (int32_t c = 0; c < Channels; ++c) {
      uint8_t b[4];
      sim::EncodeSample(static_cast<int32_t>(Blocks * 7 + c), b);
      Out.insert(Out.end(), b, b + 4);
    }
    ++Blocks;
  }
  void GpsBlock(int64_t utc) {
    Out.push_back(0xA0);
    std::string text = sim::GpsBlockText(Gps, utc, false);
    Out.insert(Out.end(), text.begin(), text.end());
  }
  void Shift() {
    Out.push_back(0xB0);
    Out.push_back(static_cast<uint8_t>(ShiftRaw >> 7));
    Out.push_back(static_cast<uint8_t>(ShiftRaw & 0x7F));
    ++ShiftRaw;
  }
  // One second as the recorder sends it: mark, GPS (when given), shift, the other blocks.
  void Second(int32_t rate, int64_t utc, bool gps = true) {
    Data(0x90);
    if (gps) GpsBlock(utc);
    Shift();
    for (int32_t i = 1; i < rate; ++i) Data();
  }
  void Text(std::string_view text) { Out.insert(Out.end(), text.begin(), text.end()); }
};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace kuvo::recording::testing
