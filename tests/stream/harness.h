// A decoder with all its parts wired together, recording what it tells the program, for tests.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "stream/block_decoder.h"
#include "stream/plot_window.h"
#include "stream/stream_reader.h"

namespace kuvo::stream::testing {

// Keeps every recorded byte that is written out, as the data file would.
struct CollectingSink : RecordSink {
  explicit CollectingSink(StreamState& state) : s(state) {}
  void FlushRecordBuffer() override {
    Written.insert(Written.end(), s.RecordBuffer.begin(), s.RecordBuffer.end());
    s.RecordBuffer.clear();
  }
  StreamState& s;
  std::vector<uint8_t> Written;
};

// Logs the events as text lines, and keeps the plot window's time like an undrawn plot.
struct LoggingEvents : UndrawnPlotEvents {
  explicit LoggingEvents(StreamState& state) : UndrawnPlotEvents(state), s(state) {}
  void LeadFound() override { Log.push_back("lead"); }
  void SecondComplete() override {
    // Fingerprint of the second's samples so that any difference in decoding shows.
    uint64_t h = 1469598103934665603ull;
    for (int32_t i = 0; i < s.SampleFill; ++i) h = (h ^ static_cast<uint32_t>(s.SampleBuffer[i])) * 1099511628211ull;
    Log.push_back("second " + std::to_string(s.PlotSecond) + " " + std::to_string(h));
    UndrawnPlotEvents::SecondComplete();
  }
  void GpsBlockHandled() override { Log.push_back("gps " + s.GpsText); }
  void ShiftBlockHandled() override { Log.push_back("shift " + std::to_string(s.ShiftRaw)); }
  bool HeaderBlockReceived() override {
    Log.push_back("header " + s.HeaderBytes);
    return HoldOnHeader;
  }
  void BootStarted() override { Log.push_back("boot"); }
  void BootLineReceived(std::string_view line) override { Log.push_back("line " + std::string(line)); }
  void BootEnded() override { Log.push_back("boot end"); }

  StreamState& s;
  std::vector<std::string> Log;
  bool HoldOnHeader = false;
};

struct Harness {
  explicit Harness(int32_t channels = 3, int32_t rate = 100, bool record = false) {
    State.ChannelCount = channels;
    State.SampleRate = rate;
    State.ResetForRun();
    State.SaveStream = record;
    Decoder.SetRecordSink(&Sink);
    Reader.SetRecordSink(&Sink);
    Reader.Begin();
  }
  // Feeds bytes in chunks of the given sizes (cycled), releasing any hold at once.
  void Feed(std::span<const uint8_t> bytes, std::span<const size_t> chunks = {}) {
    size_t at = 0, k = 0;
    while (at < bytes.size() && !Reader.Stopped()) {
      size_t n = chunks.empty() ? bytes.size() - at : std::min(chunks[k++ % chunks.size()], bytes.size() - at);
      size_t taken = Reader.Feed(bytes.subspan(at, n));
      at += taken;
      Reader.ReleaseHold();
    }
  }
  void Feed(const std::vector<uint8_t>& bytes) { Feed(std::span<const uint8_t>(bytes)); }
  // Every recorded byte so far: written out, then still buffered.
  std::vector<uint8_t> Recorded() const {
    std::vector<uint8_t> all = Sink.Written;
    all.insert(all.end(), State.RecordBuffer.begin(), State.RecordBuffer.end());
    return all;
  }

  StreamState State;
  RunLists Lists;
  BlockDecoder Decoder{State, Lists};
  LoggingEvents Events{State};
  CollectingSink Sink{State};
  StreamReader Reader{State, Decoder, Events};
};

// Bytes from a mix of numbers and text.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}
inline void Append(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace kuvo::stream::testing
