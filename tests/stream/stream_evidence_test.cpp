// The stream's own evidence of its channel count and rate, against the simulated recorder.
#include "stream/stream_evidence.h"

#include <gtest/gtest.h>

#include "sim/simulator.h"

namespace kuvo::stream {
namespace {

sim::SimOptions Options(int32_t channels, int32_t rate) {
  sim::SimOptions o;
  o.ChannelCount = channels;
  o.SampleRate = rate;
  return o;
}

// Feeds the stream second by second; returns the seconds it took to settle (0: never).
int32_t SecondsToSettle(sim::Simulator& sim, int32_t seconds, StreamEvidence& evidence) {
  for (int32_t s = 1; s <= seconds; ++s) {
    std::vector<uint8_t> bytes;
    sim.NextSecond(bytes);
    evidence.Feed(bytes);
    if (evidence.Settled()) return s;
  }
  return 0;
}

TEST(StreamEvidence, SettlesOnEveryRateAndChannelCountWithinThreeSeconds) {
  for (const int32_t channels : {1, 3}) {
    for (const int32_t rate : {50, 100, 200, 400, 800}) {
      SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(rate));
      sim::Simulator sim(Options(channels, rate));
      StreamEvidence evidence;
      // Joined in the middle of a second, as a restarted program meets a running recorder.
      std::vector<uint8_t> first;
      sim.NextSecond(first);
      evidence.Feed(std::span(first).subspan(first.size() / 3));
      const int32_t seconds = SecondsToSettle(sim, 5, evidence);
      EXPECT_GE(seconds, 1);
      EXPECT_LE(seconds, 3);
      EXPECT_EQ(evidence.Settled(), (StreamSettings{channels, rate}));
    }
  }
}

TEST(StreamEvidence, FaultsDoNotMisleadIt) {
  sim::SimOptions o = Options(3, 200);
  o.Fault = {.LostByte = 0.02,
             .ExtraByte = 0.02,
             .ShortBlock = 0.02,
             .MissingSecond = 0.2,
             .GpsWithoutTm = 0.3};
  sim::Simulator sim(o);
  StreamEvidence evidence;
  SecondsToSettle(sim, 20, evidence);
  EXPECT_EQ(evidence.Settled(), (StreamSettings{3, 200}));
}

TEST(StreamEvidence, AShortStreamGivesItsBestOrNothing) {
  sim::Simulator sim(Options(1, 800));
  std::vector<uint8_t> bytes;
  sim.NextSecond(bytes);
  StreamEvidence evidence;
  evidence.Feed(bytes);
  EXPECT_FALSE(evidence.Settled());
  EXPECT_FALSE(evidence.Best());  // no whole second between two marks yet
  EXPECT_EQ(evidence.ChannelCount(false), 1);
  bytes.clear();
  sim.NextSecond(bytes);
  evidence.Feed(std::span(bytes).first(1));  // the next mark
  EXPECT_EQ(evidence.Best(), (StreamSettings{1, 800}));

  StreamEvidence noise;
  const std::vector<uint8_t> random = {0x80, 0x01, 0x90, 0xC3, 0x22, 0x90, 0x01, 0x02, 0x80};
  noise.Feed(random);
  EXPECT_FALSE(noise.Best());
}

}  // namespace
}  // namespace kuvo::stream
