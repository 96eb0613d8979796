// Feeds arbitrary bytes to the recording reader as a file (a KUVO data file or a raw capture),
// through the timing rule both ways a recording is read (told its anchor after a first reading,
// and finding it itself while it reads), and packs the timed samples into miniSEED records.
//
// Input: one switch byte, then the file.
//   bits 0-1: parameters for a capture without a header: none, 1 channel at 50 sps, 3 channels
//             at 800 sps, 3 channels at 100 sps; bits 2-7: the chunk size the file is fed in
//             (0: all at once)
// Besides the sanitizers it checks: both readings give the same samples at the same times,
// the reading as a file gives the same in plain runs of blocks and block by block, every good
// block comes out exactly once, and every sample the records hold was given to them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/mseed_output.h"
#include "archive/recording_reader.h"
#include "archive/timing_rule.h"

namespace {

using namespace kuvo::archive;

// A capture has no recorder number to name its station.
CodeSettings Named() {
  CodeSettings codes;
  codes.Station = "FUZZ";
  return codes;
}
const CodeSettings kCodes = Named();

struct Collect : TimedOutput {
  void Block(const TimedBlock& b) override {
    Times.push_back(b.Time);
    Values.push_back(b.Samples[0]);
    Sources.push_back(static_cast<uint8_t>(b.Timing.Source) | (b.Timing.Questionable ? 8 : 0));
    Qualities.push_back(b.Timing.Quality);
    if (Pack) Pack->Block(b);
  }
  void Health(const HealthSample& h) override {
    if (Pack) Pack->Health(h);
  }
  std::vector<Micros> Times;
  std::vector<int32_t> Values;
  std::vector<uint8_t> Sources;
  std::vector<uint8_t> Qualities;
  TimedOutput* Pack = nullptr;
};

struct CountingSink : RecordSink {
  void Record(const StreamCode& code, const RecordSpan& span,
              std::span<const char> bytes) override {
    if (bytes.size() != 512 || span.Samples <= 0) std::abort();
    Samples[code.Channel] += span.Samples;
  }
  std::map<std::string, int64_t> Samples;
};

// Passes the reader's events on, and counts the good blocks and finds the parameters.
struct Tee : RecordingEvents {
  explicit Tee(RecordingEvents& to) : To(to) {}
  void Parameters(const RecordingParameters& p) override {
    Params = p;
    To.Parameters(p);
  }
  void DataBlock(const int32_t* samples, bool mark) override {
    Good += samples != nullptr;
    To.DataBlock(samples, mark);
  }
  void DataBlocks(const int32_t* samples, int32_t blocks, int32_t channels) override {
    Good += blocks;
    To.DataBlocks(samples, blocks, channels);
  }
  void Gps(const GpsBlock& b) override { To.Gps(b); }
  void Shift(int32_t raw, int32_t micros) override { To.Shift(raw, micros); }
  void Skipped(uint8_t b) override { To.Skipped(b); }
  RecordingEvents& To;
  std::optional<RecordingParameters> Params;
  int64_t Good = 0;
};

void Read(std::span<const uint8_t> file, const CaptureParameters& capture, size_t chunk,
          RecordingEvents& events) {
  RecordingReader reader(events, capture);
  for (size_t at = 0; at < file.size();) {
    const size_t n = chunk == 0 ? file.size() : std::min(chunk, file.size() - at);
    if (!reader.Feed(file.subspan(at, n))) return;
    at += n;
  }
  reader.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t switches = data[0];
  const std::span<const uint8_t> file(data + 1, size - 1);
  CaptureParameters capture;
  switch (switches & 3) {
    case 1:
      capture = {1, 50, 16};
      break;
    case 2:
      capture = {3, 800, 1};
      break;
    case 3:
      capture = {3, 100, 64};
      break;
    default:
      break;
  }
  const size_t chunk = switches >> 2;

  // As a file: first to find the anchor, then through the rule told it.
  AnchorFinder finder;
  Tee first(finder);
  Read(file, capture, chunk, first);
  Collect anchored;
  TimingRule rule(anchored);
  std::optional<TimingAnchor> anchor = finder.Best();
  if (!anchor && first.Params && first.Params->Header.StartTime()) {
    anchor = HeaderAnchor(*first.Params->Header.StartTime(), finder.FirstMarkSlot());
  }
  if (anchor) rule.SetAnchor(*anchor);
  std::unique_ptr<MseedOutput> pack;
  CountingSink sink;
  if (first.Params) {
    pack = std::make_unique<MseedOutput>(*CodesFor(*first.Params, kCodes), first.Params->SampleRate,
                                         PackSettings{}, sink);
    anchored.Pack = pack.get();
  }
  Tee second(rule);
  Read(file, capture, chunk, second);
  const bool dated = rule.Finish();

  // The same, every block one by one.
  Collect oneByOne;
  TimingRule slowRule(oneByOne);
  slowRule.BlockRuns(false);
  if (anchor) slowRule.SetAnchor(*anchor);
  CaptureParameters slow = capture;
  slow.BlockRuns = false;
  Read(file, slow, chunk, slowRule);
  if (slowRule.Finish() != dated || oneByOne.Times != anchored.Times ||
      oneByOne.Values != anchored.Values || oneByOne.Sources != anchored.Sources ||
      oneByOne.Qualities != anchored.Qualities) {
    std::abort();
  }

  // As a live stream: the rule finds the anchor itself.
  Collect live;
  TimingRule liveRule(live);
  Read(file, capture, chunk, liveRule);
  const bool liveDated = liveRule.Finish();

  if (dated != liveDated && anchor) std::abort();
  if (dated && static_cast<int64_t>(anchored.Times.size()) != second.Good) std::abort();
  if (liveDated && (live.Times != anchored.Times || live.Values != anchored.Values ||
                    live.Sources != anchored.Sources)) {
    std::abort();
  }
  if (pack) {
    pack->Flush();
    const std::optional<RecordingCodes> codes = CodesFor(*first.Params, kCodes);
    for (const StreamCode& code : codes->Data) {
      if (sink.Samples[code.Channel] != static_cast<int64_t>(anchored.Times.size())) std::abort();
    }
  }
  return 0;
}
