// Plain runs of data blocks taken in bulk give what the blocks one by one give: the same blocks
// and samples, the same events in the same order, the same counters and reader state, in any
// chunks, on faulty and randomly damaged streams.
#include "stream/block_runs.h"

#include <gtest/gtest.h>

#include "sim/simulator.h"
#include "stream/stream_reader.h"
#include "tests/common/stream_damage.h"

namespace kuvo::stream {
namespace {

using kuvo::testing::Damaged;

// What a reader of recordings sees: every data block with its samples, in a run or alone.
struct Seen : StreamEvents, BlockRunSink {
  explicit Seen(StreamState& state) : s(state) {}
  void LeadFound() override { Log.push_back("lead"); }
  // Reads a good block's samples from the tail of SampleBuffer, the last ChannelCount values. A
  // bad block is logged with its fill instead, so two readings must agree on how far it got, not
  // just that it failed.
  void DataBlockHandled() override {
    const bool good = !s.BlockErrorSeen && s.SampleFill >= s.ChannelCount;
    std::string line = s.LeadByte == kSecondMarkLead ? "mark" : "data";
    if (good) {
      Samples(line, &s.SampleBuffer[s.SampleFill - s.ChannelCount]);
    } else {
      line += " bad " + std::to_string(s.BlockFill - 1);
    }
    s.SampleFill = 0;  // as the recording reader takes them
    Log.push_back(line);
  }
  // The samples lie block after block, ChannelCount values to a block. The text must match what
  // DataBlockHandled writes for a good data block, since the logs of both ways are compared. A
  // second mark handed over in a run would show up as "data" where the other log says "mark".
  void DataBlocks(const int32_t* samples, int32_t blocks) override {
    ++Runs;
    for (int32_t b = 0; b < blocks; ++b) {
      std::string line = "data";
      Samples(line, samples + b * s.ChannelCount);
      Log.push_back(line);
    }
  }
  // Logging GoodBlocks here pins down the order: blocks taken in a run must already be counted
  // when the second is reported.
  void SecondComplete() override { Log.push_back("second " + std::to_string(s.GoodBlocks)); }
  void GpsBlockHandled() override { Log.push_back("gps " + s.GpsText); }
  void ShiftBlockHandled() override { Log.push_back("shift " + std::to_string(s.ShiftRaw)); }
  // False asks for no hold, which matters because Read never releases one.
  bool HeaderBlockReceived() override {
    Log.push_back("header " + s.HeaderBytes);
    return false;
  }
  void BootLineReceived(std::string_view line) override {
    Log.push_back("boot " + std::string(line));
  }
  void ByteSkipped(uint8_t b) override { Log.push_back("skip " + std::to_string(b)); }

  void Samples(std::string& line, const int32_t* samples) const {
    for (int32_t c = 0; c < s.ChannelCount; ++c) line += " " + std::to_string(samples[c]);
  }

  StreamState& s;
  std::vector<std::string> Log;
  // Kept out of Log, because a reading without runs must still compare equal.
  int64_t Runs = 0;
};

// Counters and Texts grow with each chunk fed, so whole Outcomes compare only between readings
// with the same chunks. Log alone can be compared across different chunkings.
struct Outcome {
  std::vector<std::string> Log;
  std::vector<int64_t> Counters;
  std::vector<std::string> Texts;
  bool operator==(const Outcome&) const = default;
};

struct Reading {
  int32_t Channels = 3, Rate = 100;
  bool SaveStream = true;  // GPS blocks collected as a recording holds them
  bool Runs = true;
};

// A stream reader as a reader of recordings sets it up, with the events above.
struct Fixture {
  explicit Fixture(const Reading& r) {
    s.ChannelCount = r.Channels;
    s.SampleRate = r.Rate;
    s.ResetForRun();
    s.SaveStream = r.SaveStream;
    s.HeaderPending = false;
    // A plot window or a kept record stops runs from being taken, as the last test shows, so both
    // are off here.
    s.PlotSeconds = 0;
    reader.KeepRecord(false);
    // Without this sink the data blocks arrive one by one through DataBlockHandled, which gives
    // the reading to compare against.
    if (r.Runs) reader.TakeRuns(&seen);
    reader.Begin();
  }
  // Members are initialised in the order declared, and the later ones are built from references to
  // the earlier ones, so the order must stay. A copied Fixture would still refer to the state of
  // the one it was copied from.
  StreamState s{StreamCapacity{2400, 1 << 12, 1}};
  RunLists lists;
  BlockDecoder decoder{s, lists};
  Seen seen{s};
  StreamReader reader{s, decoder, seen};
};

// Feeds the bytes in the given chunk sizes, used in a cycle, or all at once when there are none.
// Sizes {77, 5, 1, 300} give 77, 5, 1, 300, 77 and so on. At least one size must be above zero or
// the loop makes no progress.
Outcome Read(const std::vector<uint8_t>& bytes, const Reading& r,
             std::span<const size_t> chunks = {}, int64_t* runs = nullptr) {
  Fixture f(r);
  StreamState& s = f.s;
  StreamReader& reader = f.reader;
  const Seen& seen = f.seen;
  Outcome out;
  // The reader's state between chunks, and at the end.
  const auto state = [&] {
    // GoodBlocks and BadBlocks must stay first: the tests read them as Counters[0] and
    // Counters[1].
    const int64_t counters[] = {s.GoodBlocks,       s.BadBlocks,          s.SpsErrors,
                                s.SecErrors,        s.BlocksSinceGps,     s.BlocksSinceTime,
                                s.SamplesSinceMark, s.BlocksThisSecond,   s.LeadByte,
                                s.LeadPending,      s.NextByte,           s.BlockFill,
                                s.BlockErrorSeen,   s.GpsSecond,          s.ShiftRaw,
                                s.MarkSecond,       s.MarkTimeKnown,      s.BlocksBeforeFirstGps,
                                s.RecordFill(),     reader.Synchronised()};
    out.Counters.insert(out.Counters.end(), std::begin(counters), std::end(counters));
    out.Texts.insert(out.Texts.end(), {std::string(s.BlockBytes.begin(), s.BlockBytes.end()),
                                       s.GpsText, s.ErrorLine, s.SpsLine, s.SecLine});
  };
  for (size_t at = 0, k = 0; at < bytes.size();) {
    const size_t n = chunks.empty() ? bytes.size() - at
                                    : std::min(chunks[k++ % chunks.size()], bytes.size() - at);
    // Advances by what the reader took, not by what it was offered; a remainder is offered again
    // with the next chunk size.
    at += reader.Feed(std::span(bytes).subspan(at, n));
    state();
  }
  reader.EndOfInput();
  state();
  if (runs) *runs = seen.Runs;
  out.Log = seen.Log;
  out.Texts.push_back(s.HeaderBytes);
  return out;
}

// The simulated recorder with boot lines, its header, GPS from its third second and the
// temperature every third; with faults of every kind.
sim::SimOptions Options(int32_t channels, int32_t rate, bool faults, uint64_t seed) {
  const double chance = faults ? 0.002 : 0;
  return {.ChannelCount = channels,
          .SampleRate = rate,
          .Wave = sim::Signal::kNoise,
          .Events = {},
          .GpsLockAfter = 2,
          .TemperatureEvery = 3,
          .BootLines = true,
          .Header = true,
          .Fault = {.LostByte = chance,
                    .ExtraByte = chance,
                    .ShortBlock = chance,
                    .MissingSecond = faults ? 0.1 : 0,
                    .GpsWithoutTm = faults ? 0.2 : 0},
          .RandomSeed = seed};
}

struct Stream {
  std::string Name;
  Reading How;
  std::vector<uint8_t> Bytes;
  // False makes the test demand that no run at all was taken.
  bool Plain = true;  // holds plain runs
};

std::vector<Stream> Streams() {
  std::vector<Stream> streams;
  for (const int32_t channels : {1, 3}) {
    for (const int32_t rate : {50, 800}) {
      const std::string name = std::to_string(channels) + "x" + std::to_string(rate);
      const auto bytes = [&](bool faults, uint64_t seed) {
        // The high rate gets a shorter stream: 800 x 6 is 4800 blocks, 50 x 20 is 1000, before
        // faults.
        return sim::Simulator(Options(channels, rate, faults, seed)).Generate(rate == 800 ? 6 : 20);
      };
      streams.push_back({name + "_clean", {channels, rate}, bytes(false, 1)});
      streams.push_back({name + "_faults", {channels, rate}, bytes(true, 2)});
      streams.push_back({name + "_faults_not_saving", {channels, rate, false}, bytes(true, 3)});
      for (uint64_t seed = 10; seed < 14; ++seed) {
        streams.push_back({name + "_damaged_" + std::to_string(seed),
                           {channels, rate},
                           Damaged(bytes(true, seed), seed, 40)});
      }
    }
  }
  // Read with the wrong channel count: every block is of a wrong length.
  streams.push_back(
      {"3x100_read_as_1", {1, 100}, sim::Simulator(Options(3, 100, false, 4)).Generate(5), false});
  return streams;
}

TEST(BlockRunsTest, RunsGiveWhatTheBlocksOneByOneGiveInAnyChunks) {
  const std::vector<std::vector<size_t>> chunkings = {{}, {1}, {2}, {13}, {77, 5, 1, 300}, {4096}};
  for (const Stream& stream : Streams()) {
    Reading slow = stream.How;
    slow.Runs = false;
    const Outcome whole = Read(stream.Bytes, slow);
    // Guards against two empty readings passing as equal.
    ASSERT_GT(whole.Counters[0] + whole.Counters[1], 100) << stream.Name;  // blocks
    for (const std::vector<size_t>& chunks : chunkings) {
      int64_t runs = 0;
      // The slow reading is repeated with the same chunks because state is noted after each one;
      // its log must still equal that of the whole stream.
      const Outcome expected = Read(stream.Bytes, slow, chunks);
      EXPECT_EQ(expected.Log, whole.Log) << stream.Name;
      EXPECT_EQ(Read(stream.Bytes, stream.How, chunks, &runs), expected)
          << stream.Name << ", chunks of " << (chunks.empty() ? 0 : chunks[0]);
      // A run needs a whole block and the next lead byte together, 13 bytes for three channels,
      // which tiny chunks cannot hold. Only the whole stream and the 4096-byte chunks are checked
      // here.
      if (chunks.empty() || chunks[0] > 100) {
        // Taken in runs: mostly seconds, cut where the faults are.
        EXPECT_EQ(runs > 0, stream.Plain) << stream.Name;
        // Runs must be long enough to be worth taking: with 1000 good blocks, fewer than 252 runs.
        // The 8 leaves room for streams with few or no good blocks.
        EXPECT_LT(runs * 4, whole.Counters[0] + 8) << stream.Name;
      }
    }
  }
}

TEST(BlockRunsTest, RunsGiveTheSameSplitAtEveryOffset) {
  const std::vector<uint8_t> bytes =
      Damaged(sim::Simulator(Options(3, 50, true, 5)).Generate(3), 5, 10);
  const Reading how{3, 50};
  Reading slow = how;
  slow.Runs = false;
  // Both parts hold at least one byte; the second size is cut down to what is left.
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    const size_t chunks[] = {cut, bytes.size()};
    ASSERT_EQ(Read(bytes, how, chunks), Read(bytes, slow, chunks)) << "split at " << cut;
  }
}

TEST(BlockRunsTest, WhatARunTakes) {
  // Behind a data block's lead byte: 2-channel blocks of 8 data bytes.
  const std::vector<uint8_t> block = {0, 0, 0, 1, 0x7F, 0x7F, 0x7F, 0x7F};
  // Each lead byte stands behind a block and opens the next one, so a block takes 8 + 1 = 9 bytes
  // and three take 27. Cutting one byte from two blocks leaves 17: the second has no lead byte
  // behind it and is not taken.
  const auto stream = [&](std::initializer_list<uint8_t> leads, size_t cutBehind = 0) {
    std::vector<uint8_t> bytes;
    for (const uint8_t lead : leads) {
      bytes.insert(bytes.end(), block.begin(), block.end());
      bytes.push_back(lead);
    }
    bytes.resize(bytes.size() - cutBehind);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t most, blocks;
    size_t taken;
  } cases[] = {
      {"data blocks of both kinds", stream({0x80, 0x9F, 0x80}), 10, 3, 27},
      {"up to the most asked for", stream({0x80, 0x80, 0x80}), 2, 2, 18},
      {"a mark ends the run behind it", stream({0x80, 0x90, 0x80}), 10, 2, 18},
      {"a GPS block too", stream({0x80, 0xA0, 0x80}), 10, 2, 18},
      {"not without the lead byte behind", stream({0x80, 0x80}, 1), 10, 1, 9},
      {"nothing in a short block", {0, 0, 0, 1, 0x80}, 10, 0, 0},
      {"nothing in a long one", {0, 0, 0, 1, 2, 3, 4, 5, 6, 0x80}, 10, 0, 0},
      {"nothing when a stray byte follows", {0, 0, 0, 1, 2, 3, 4, 5, 0x00, 0x80}, 10, 0, 0},
  };
  for (const Case& c : cases) {
    // Room for 16 blocks of two samples; the cases ask for 10 at most.
    std::vector<int32_t> samples(2 * 16);
    const PlainRun run = FramePlainRun(c.bytes, 2, c.most, samples.data());
    EXPECT_EQ(run.Blocks, c.blocks) << c.what;
    EXPECT_EQ(run.Bytes, c.taken) << c.what;
    for (int32_t b = 0; b < run.Blocks; ++b) {
      EXPECT_EQ(samples[2 * b], 1) << c.what;
      EXPECT_EQ(samples[2 * b + 1], DecodeSample(&block[4])) << c.what;  // negative
    }
  }
}

TEST(BlockRunsTest, NoRunsWhileABlockMustDoMoreThanCount) {
  // The recorded copy, the high-pass filter and the flush point belong to the blocks one by one.
  const std::vector<uint8_t> bytes = sim::Simulator(Options(3, 100, false, 6)).Generate(4);
  struct Case {
    const char* what;
    std::function<void(StreamState&, StreamReader&)> set;
    // Only whether this is zero counts, not the number of runs.
    int64_t runs;
  } cases[] = {
      {"a reader of recordings", [](StreamState&, StreamReader&) {}, 1},
      {"recording", [](StreamState&, StreamReader& r) { r.KeepRecord(true); }, 0},
      {"filtering", [](StreamState& s, StreamReader&) { s.HighPassOn = true; }, 0},
      {"a plot window of one second", [](StreamState& s, StreamReader&) { s.PlotSeconds = 1; }, 0},
  };
  for (const Case& c : cases) {
    Fixture f(Reading{});
    // Set after the fixture has registered its run sink, so a missing run is due to this setting
    // alone.
    c.set(f.s, f.reader);
    f.reader.Feed(bytes);
    EXPECT_EQ(f.seen.Runs > 0, c.runs > 0) << c.what;
    // Four seconds at 100 a second bring about 400 blocks, so zero runs cannot come from a stream
    // that was not read.
    EXPECT_GT(f.s.GoodBlocks, 300) << c.what;
  }
}

}  // namespace
}  // namespace kuvo::stream
