// The data channels packed on threads give the sink the same records in the same order as
// packing them one after another: gaps, steps back, changing flags, clipped samples, health
// samples in between, midnight, flushes in the middle, many chunks; and a sink's failure is
// thrown to the reading's thread.
#include "archive/pack_lanes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/mseed_output.h"
#include "common/converter.h"

namespace kuvo::archive {
namespace {

// Feeds one fixed stream of blocks and health samples through MseedOutput twice, first packed in
// line and then after PackOnThreads, and compares what the two sinks kept, record by record and in
// order. Drive derives its input from a constant seed and the block number, so both runs see the
// same data. Each record's bytes are copied out of the span, because the comparison runs after
// both outputs are destroyed. A sink that starts throwing partway checks the failure path.
struct Kept {
  std::string Stream;
  Micros Start = 0;
  int64_t Samples = 0;
  Micros Day = 0;
  std::string Bytes;
  bool operator==(const Kept&) const = default;
};

struct KeepingSink : RecordSink {
  std::vector<Kept> Records;
  void Record(const StreamCode& code, const RecordSpan& span,
              std::span<const char> bytes) override {
    Records.push_back(
        {code.Name(), span.Start, span.Samples, span.Day, std::string(bytes.begin(), bytes.end())});
  }
};

// Takes 1 to 3 channels, the size of the name table; Drive's sample array has the same limit.
RecordingCodes Codes(int channels) {
  RecordingCodes codes;
  const char* names[] = {"DHZ", "DHN", "DHE"};
  for (int c = 0; c < channels; ++c) codes.Data.push_back({"XX", "K017", "", names[c]});
  codes.Shift = StreamCode{"XX", "K017", "", "LCE"};
  codes.Satellites = StreamCode{"XX", "K017", "", "GNS"};
  return codes;
}

struct Feed {
  int Channels = 3;
  bool SplitAtMidnight = false;
};
void PrintTo(const Feed& f, std::ostream* os) {
  *os << f.Channels << (f.Channels == 1 ? " channel" : " channels")
      << (f.SplitAtMidnight ? ", split at midnight" : "");
}

// About two minutes at 800 sps before and after a midnight, with every kind of break.
void Drive(MseedOutput& out, int channels) {
  constexpr Micros kPeriod = 1250;
  // With both jumps below, the stream is 363 periods behind from block 30,000 on, so midnight
  // falls at block 48,363 rather than 48,000.
  const Micros midnight = FromCalendar({2026, 12, 16, 0, 0, 0, 0}).value();
  Micros t = midnight - 60 * kMicrosPerSecond;
  uint32_t noise = 7;
  int32_t samples[3];
  for (int64_t b = 0; b < 100'000; ++b) {
    if (b == 20'000) t += 37 * kPeriod;   // a gap
    // Half a second back: block 30,000 gets the time block 29,600 had, so 400 sample times occur
    // twice with different values.
    if (b == 30'000) t -= 400 * kPeriod;  // dated twice
    TimedBlock block;
    block.Time = t;
    // The source changes every 9,000 blocks: counted for blocks 9,000 to 17,999, again from
    // 36,000, and so on.
    block.Timing.Source = (b / 9'000) % 3 == 1 ? TimeSource::kCounted : TimeSource::kTimeMessage;
    block.Timing.Questionable = b >= 50'000 && b < 50'500;
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      // The top 12 bits give 0 to 4095, shifted to -2048 to 2047 plus the channel index.
      samples[c] = static_cast<int32_t>(noise >> 20) - 2048 + c;
      // Channels clip on successive blocks, 13, 14 and 15 first, the middle one at the minimum and
      // the others at the maximum.
      if (b % 7'777 == 13 + c) samples[c] = c == 1 ? kConverterMin : kConverterMax;
    }
    block.Samples = samples;
    out.Block(block);
    if (b % 800 == 0) {
      HealthSample health;
      health.Time = t;
      health.Timing = block.Timing;
      // Every third health sample leaves the shift unset while still giving satellites.
      if (b % 2400 != 0) health.ShiftMicros = static_cast<int32_t>(b % 97) - 40;
      health.Satellites = static_cast<int32_t>(5 + b % 4);
      out.Health(health);
    }
    // Data and health are flushed one block apart, then both together at 75,000, so partly filled
    // records are forced out mid-stream.
    if (b == 61'000) out.FlushData();
    if (b == 61'001) out.FlushHealth();
    if (b == 75'000) out.Flush();
    t += kPeriod;
  }
  out.Flush();
}

class PackLanesTest : public ::testing::TestWithParam<Feed> {};

TEST_P(PackLanesTest, RecordsAreThoseOfOneThreadInTheSameOrder) {
  if (!PackLanes::Worthwhile()) GTEST_SKIP() << "one processor: no threads of packing";
  const Feed f = GetParam();
  PackSettings settings;
  settings.SplitAtMidnight = f.SplitAtMidnight;
  KeepingSink serial, threaded;
  int64_t records[2], samples[2];
  {
    MseedOutput out(Codes(f.Channels), 800, settings, serial);
    Drive(out, f.Channels);
    records[0] = out.Records();
    samples[0] = out.DataSamples();
  }
  {
    MseedOutput out(Codes(f.Channels), 800, settings, threaded);
    out.PackOnThreads();
    Drive(out, f.Channels);
    records[1] = out.Records();
    samples[1] = out.DataSamples();
  }
  ASSERT_GT(serial.Records.size(), 400u);  // many chunks of blocks, through every lane
  EXPECT_EQ(records[1], records[0]);
  EXPECT_EQ(samples[1], samples[0]);
  // Must stop the test on a mismatch, since the loop indexes both vectors by the serial count.
  ASSERT_EQ(threaded.Records.size(), serial.Records.size());
  for (size_t i = 0; i < serial.Records.size(); ++i) {
    ASSERT_EQ(threaded.Records[i], serial.Records[i])
        << "record " << i << ": " << threaded.Records[i].Stream << " at "
        << threaded.Records[i].Start << ", one thread: " << serial.Records[i].Stream << " at "
        << serial.Records[i].Start;
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, PackLanesTest,
                         ::testing::Values(Feed{3, false}, Feed{3, true}, Feed{1, true}));

struct FailingSink : RecordSink {
  int Left = 40;
  void Record(const StreamCode&, const RecordSpan&, std::span<const char>) override {
    // Accepts 40 records; the 41st and every later one throw.
    if (--Left < 0) throw std::runtime_error("the disk went away");
  }
};

TEST(PackLanesFailure, ASinksFailureReachesTheReadingThread) {
  if (!PackLanes::Worthwhile()) GTEST_SKIP() << "one processor: no threads of packing";
  FailingSink sink;
  MseedOutput out(Codes(3), 800, {}, sink);
  out.PackOnThreads();
  EXPECT_THROW(Drive(out, 3), std::runtime_error);
  // Destroyed without hanging, what was packed after the failure dropped.
}

}  // namespace
}  // namespace kuvo::archive
