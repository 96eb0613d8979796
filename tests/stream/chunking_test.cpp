// However the bytes of a stream are split into chunks, decoding gives the same result.
#include <gtest/gtest.h>

#include "harness.h"
#include "sim/simulator.h"

namespace kuvo::stream {
namespace {

using testing::Harness;

// All that a run leaves behind for comparison: the events in order, the recorded bytes and the
// final counters. The defaulted comparison covers all three, so a field added here is compared
// too.
struct Outcome {
  std::vector<std::string> Log;
  std::vector<uint8_t> Recorded;
  std::vector<int32_t> Counters;
  bool operator==(const Outcome&) const = default;
};

// Runs the bytes through a new harness. The chunk sizes are used in turn and repeated; an empty
// list feeds everything in one piece.
Outcome Decode(const std::vector<uint8_t>& bytes, std::span<const size_t> chunks, bool record,
               int32_t channels, int32_t rate) {
  Harness h(channels, rate, record);
  h.State.PlotSeconds = 2;  // several windows and flush points in a short stream
  h.State.HighPassOn = true;
  h.Decoder.SetHighPassShift();
  // A hold at the header can make the reader take fewer bytes than it was offered; Feed releases
  // it and offers the rest again, so that path is tested as well.
  h.Events.HoldOnHeader = true;
  h.Feed(bytes, chunks);
  h.Reader.Stop();
  const auto& s = h.State;
  return {h.Events.Log, h.Recorded(),
          {s.GoodBlocks, s.BadBlocks, s.SpsErrors, s.SecErrors, s.BlocksSinceGps, s.BlocksSinceTime,
           s.SampleFill, s.PlotSecond, s.ShiftRaw, s.GpsSecond}};
}

sim::SimOptions FaultyOptions(int32_t channels, int32_t rate) {
  sim::SimOptions o;
  o.ChannelCount = channels;
  o.SampleRate = rate;
  o.BootLines = true;
  o.Header = true;
  o.GpsLockAfter = 2;
  o.TemperatureEvery = 3;
  o.Fault = {.LostByte = 0.01, .ExtraByte = 0.01, .ShortBlock = 0.01, .MissingSecond = 0.1,
             .GpsWithoutTm = 0.2};
  // A fixed seed gives the same faults on each call, which the comparisons and the preamble length
  // taken below depend on.
  o.RandomSeed = 7;
  return o;
}

std::vector<uint8_t> FaultyStream(int32_t seconds, int32_t channels, int32_t rate) {
  auto o = FaultyOptions(channels, rate);
  // Both values are below 0x80, so neither can be a lead byte.
  auto bytes = std::vector<uint8_t>{0x12, 0x34};  // noise before the first lead byte
  auto stream = sim::Simulator(o).Generate(seconds);
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  return bytes;
}

TEST(ChunkingTest, SimulatedStreamWithFaultsDecodesTheSameInAnyChunks) {
  for (bool record : {true, false}) {
    auto bytes = FaultyStream(12, 3, 50);
    Outcome whole = Decode(bytes, {}, record, 3, 50);
    // Twelve seconds at 50 blocks are about 600, and 400 leaves room for the faults. Without these
    // two checks, runs that decoded nothing, or met no fault, would compare equal and pass.
    ASSERT_GT(whole.Counters[0], 400);  // good blocks
    ASSERT_GT(whole.Counters[1], 0);    // bad blocks
    // 13 is exactly one block of three channels with its lead byte; 1 to 3 split inside the
    // blocks, and the mixed sizes shift the cuts along the stream.
    for (std::vector<size_t> chunks : {std::vector<size_t>{1}, {2}, {3}, {13}, {77, 5, 1, 300}, {4096}}) {
      EXPECT_EQ(Decode(bytes, chunks, record, 3, 50), whole) << record << " " << chunks[0];
    }
    if (record) {
      // Everything after the boot lines and the header block is recorded, byte for byte.
      size_t preamble = 2 + sim::Simulator(FaultyOptions(3, 50)).Preamble().size();
      // The preamble length includes the two noise bytes put in front, which are not recorded
      // either.
      EXPECT_EQ(whole.Recorded, std::vector<uint8_t>(bytes.begin() + preamble, bytes.end()));
    }
  }
}

TEST(ChunkingTest, SplitAtEveryOffsetOfAShortStream) {
  auto bytes = FaultyStream(3, 1, 50);
  Outcome whole = Decode(bytes, {}, true, 1, 50);
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    // The second size is more than what is left, and Feed trims it to the rest.
    size_t chunks[] = {cut, bytes.size()};
    ASSERT_EQ(Decode(bytes, chunks, true, 1, 50), whole) << "split at " << cut;
  }
}

}  // namespace
}  // namespace kuvo::stream
