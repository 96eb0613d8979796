// Recordings read in plain runs of data blocks give what they give read block by block, for every
// fault kind of the timing audit and for random damage: kuvo mseed's reading (the summary, every
// timed block and state-of-health sample, the miniSEED records) and a reading that finds its
// anchor itself, as a live run does.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "archive/mseed_output.h"
#include "archive/recording_summary.h"
#include "audit_cases.h"
#include "stream/block_decoder.h"
#include "stream/stream_reader.h"
#include "tests/common/stream_damage.h"

namespace kuvo::archive {
namespace {

using namespace audit;

// Every timed block and state-of-health sample, and the records packed from them.
struct Everything : TimedOutput, RecordSink {
  // Reads Channels values from the block's samples, so Channels must hold the recording's channel
  // count before the first block arrives.
  void Block(const TimedBlock& b) override {
    Timing(b.Time, b.Timing);
    Values.insert(Values.end(), b.Samples, b.Samples + Channels);
    if (Pack) Pack->Block(b);
  }
  void Blocks(const TimedRun& run) override {
    // Counted apart from Values, because the number of runs differs between the two readings and
    // must not enter the comparison.
    ++Runs;
    // As the blocks one by one, and on to the records as a run.
    for (int32_t i = 0; i < run.Blocks; ++i) {
      // A run has one Timing for all its blocks, and block i lies i periods after the first: at
      // 800 sps, where the period is 1250 µs, block 3 is 3750 µs after run.Time.
      Timing(run.Time + i * run.Period, run.Timing);
      // Samples lie block after block: with 3 channels, block 2 takes values 6 to 8.
      Values.insert(Values.end(), run.Samples + i * run.Channels,
                    run.Samples + (i + 1) * run.Channels);
    }
    if (Pack) Pack->Blocks(run);
  }
  void Health(const HealthSample& h) override {
    Timing(h.Time, h.Timing);
    // An absent value goes in as -1, so every health sample adds the same eight numbers, five of
    // them from Timing.
    Values.insert(Values.end(), {h.ShiftMicros.value_or(-1), h.Satellites.value_or(-1),
                                 h.Temperature.value_or(-1)});
    if (Pack) Pack->Health(h);
  }
  void Record(const StreamCode& code, const RecordSpan&, std::span<const char> bytes) override {
    // The records of all channels go into one string as they are packed, so a change in their
    // order shows as well as a change in their bytes.
    Records += code.Channel + std::string(bytes.begin(), bytes.end());
  }
  void Timing(Micros t, const SampleTiming& timing) {
    Values.insert(Values.end(), {t, static_cast<int64_t>(timing.Source), timing.Questionable,
                                 timing.Quality, timing.LeapSecond});
  }

  int32_t Channels = 1;
  std::vector<int64_t> Values;
  std::string Records;
  int64_t Runs = 0;
  // Sends its finished records back to this object's Record. Without it, as in Live, Records stays
  // empty and only Values are compared.
  std::unique_ptr<MseedOutput> Pack;
};

// What a reading gives, all of it.
struct Result {
  // GoodBlocks comes first in what Converted returns; ExpectAlike reads it by that position.
  std::vector<int64_t> Summary;
  std::vector<std::string> Texts;
  std::vector<int64_t> Values;
  std::string Records;
  bool operator==(const Result&) const = default;
};

// Reads the file with or without runs; `given`, if not null, receives the number of runs
// delivered, which is kept out of the Result.
Result Converted(const fs::path& file, bool runs, int64_t* given = nullptr) {
  CaptureParameters capture;
  capture.BlockRuns = runs;
  Everything out;
  // The output is handed over by this callback's return, so its channel count and packer are in
  // place before anything timed reaches it.
  const RecordingSummary s = ReadRecording(file, capture, [&](const RecordingSummary& plan) {
    out.Channels = plan.Parameters->ChannelCount;
    CodeSettings named;
    named.Station = "K017";
    if (const auto codes = CodesFor(*plan.Parameters, named)) {
      out.Pack =
          std::make_unique<MseedOutput>(*codes, plan.Parameters->SampleRate, PackSettings{}, out);
    }
    return &out;
  });
  // The last records may still be filling when the reading ends; they must be flushed before
  // out.Records is copied into the Result.
  if (out.Pack) out.Pack->Flush();
  if (given) *given = out.Runs;
  const TimingStats& t = s.Timing;
  const auto time = [](const std::optional<Micros>& m) { return m.value_or(-1); };
  return {{s.GoodBlocks,
           s.BadBlocks,
           s.SkippedBytes,
           s.TimeMessageBlocks,
           s.CountedBlocks,
           s.HeaderTimedBlocks,
           s.QuestionableBlocks,
           s.Gaps,
           s.Overlaps,
           s.LargestGap,
           s.LargestOverlap,
           time(s.FirstSample),
           time(s.LastSample),
           t.Seconds,
           t.TimeMessageSeconds,
           t.CountedSeconds,
           t.QuestionableSeconds,
           t.SecondErrors,
           t.SampleCountErrors,
           t.FalseMarks,
           t.UntrustedMessages,
           t.Rollovers,
           s.ShiftMin.value_or(-1),
           s.ShiftMax.value_or(-1),
           s.Temperatures,
           s.PositionFixes,
           s.HeaderAtStart,
           s.Anchor ? s.Anchor->MarkIndex : -1},
          [&] {
            std::vector<std::string> texts = s.Warnings;
            texts.push_back(s.Failure);
            texts.push_back(s.EndText.value_or("none"));
            return texts;
          }(),
          out.Values,
          out.Records};
}

// Read as a live run reads, the timing rule finding the anchor itself, in pieces of the line.
Result Live(const Bytes& bytes, bool runs) {
  Everything out;
  TimingRule rule(out);
  // The rule and the reader each have their own switch for runs; both are set from the same
  // argument.
  rule.BlockRuns(runs);
  struct Channels : RecordingEvents {
    Channels(TimingRule& rule, Everything& out) : Rule(rule), Out(out) {}
    void Parameters(const RecordingParameters& p) override {
      // Set before the rule learns the parameters, so that whatever the rule gives out afterwards
      // is read with the right channel count.
      Out.Channels = p.ChannelCount;
      Rule.Parameters(p);
    }
    void DataBlock(const int32_t* samples, bool mark) override { Rule.DataBlock(samples, mark); }
    void DataBlocks(const int32_t* samples, int32_t blocks, int32_t channels) override {
      Rule.DataBlocks(samples, blocks, channels);
    }
    void Gps(const GpsBlock& block) override { Rule.Gps(block); }
    void Shift(int32_t raw, int32_t micros) override { Rule.Shift(raw, micros); }
    void Skipped(uint8_t b) override { Rule.Skipped(b); }
    TimingRule& Rule;
    Everything& Out;
  } events(rule, out);
  CaptureParameters capture;
  capture.BlockRuns = runs;
  RecordingReader reader(events, capture);
  // The cuts ignore block borders, so blocks are split between calls. The last piece is shorter:
  // 3000 bytes go in as 1152, 1152 and 696.
  for (size_t at = 0; at < bytes.size(); at += 1152) {
    if (!reader.Feed(std::span(bytes).subspan(at, std::min<size_t>(1152, bytes.size() - at)))) {
      break;
    }
  }
  // The reader finishes first, since it can still pass events to the rule; only then is the rule
  // closed and its statistics and warnings read.
  reader.Finish();
  const bool dated = rule.Finish();
  const TimingStats& t = rule.Stats();
  return {{dated, t.Seconds, t.CountedSeconds, t.QuestionableSeconds, t.FalseMarks,
           t.UntrustedMessages},
          rule.Warnings(),
          out.Values,
          {}};
}

fs::path Write(const Bytes& bytes, const std::string& name) {
  const fs::path file = fs::path(::testing::TempDir()) / ("runs." + name + ".bin");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // anyone reads it or sets its time.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return file;
}

// `file` must hold exactly `bytes`: Converted reads the one, Live the other. Each is compared only
// with itself, runs on against runs off.
void ExpectAlike(const Bytes& bytes, const fs::path& file, const std::string& name) {
  int64_t runs = 0;
  const Result slow = Converted(file, false);
  EXPECT_EQ(Converted(file, true, &runs), slow) << name;
  EXPECT_EQ(Live(bytes, true), Live(bytes, false)) << name;
  const int64_t good = slow.Summary[0];
  // A short or heavily damaged stream may rightly yield no run, so one is demanded only above 1000
  // good blocks.
  if (good > 1000) {
    EXPECT_GT(runs, 0) << name;  // the comparison was of runs
  }
}

class BlockRunsAudit : public ::testing::TestWithParam<AuditCase> {};

TEST_P(BlockRunsAudit, TheSameInRunsAsBlockByBlock) {
  const AuditCase& c = GetParam();
  AuditStream stream(c.Options);
  // Setup comes before Generate because the stream's edits act while its seconds are made; Damage
  // then changes a copy of the finished bytes.
  if (c.Setup) c.Setup(stream);
  stream.Generate(c.Seconds);
  Bytes bytes = stream.Data();
  if (c.Damage) c.Damage(bytes);
  const fs::path file = Write(bytes, c.Name);
  if (c.FileTimeAfter != 0) {
    // The converter's reference for a receiver's date.
    const std::chrono::sys_seconds at{
        std::chrono::seconds(StartSecond(c.Options) + c.Seconds + c.FileTimeAfter)};
    // Must follow Write, which would set the time anew. With Seconds 60 and FileTimeAfter 10, the
    // file is dated 70 s after the stream's start.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(at));
  }
  ExpectAlike(bytes, file, c.Name);
  fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(FaultKinds, BlockRunsAudit, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<AuditCase>& info) {
                           // The name becomes part of the test's name, so it must be unique among
                           // the cases and hold only letters, digits and underscores.
                           return info.param.Name;
                         });

TEST(BlockRuns, TheSameInRunsAsBlockByBlockWithoutMarksForSeconds) {
  // A second that runs on without a mark gives its blocks out as they come, in runs or not.
  for (const int32_t rate : {50, 800}) {
    Bytes bytes = sim::Simulator(Counter("2026-12-15T12:00:00", rate, 3)).Generate(30);
    int32_t marks = 0;
    for (uint8_t& b : bytes) {
      // Marks 10 to 16 become plain data blocks while their samples stay. With a mark each second,
      // the stretch from mark 9 to mark 17 lasts eight seconds.
      if (b == stream::kSecondMarkLead && ++marks >= 10 && marks < 17) b = stream::kDataLead;
    }
    const std::string name = "no_marks_" + std::to_string(rate);
    const fs::path file = Write(bytes, name);
    ExpectAlike(bytes, file, name);
    fs::remove(file);
  }
}

TEST(BlockRuns, TheSameInRunsAsBlockByBlockOnRandomDamage) {
  struct Kind {
    // Slower rates run longer, so that even 50 sps for 120 s gives 6000 blocks before damage, well
    // above the 1000 from which ExpectAlike demands runs.
    int32_t Channels, Rate, Seconds;
  } kinds[] = {{3, 800, 40}, {1, 800, 40}, {3, 50, 120}, {1, 200, 60}};
  for (const Kind& k : kinds) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      sim::SimOptions o = Counter("2026-12-15T12:00:00", k.Rate, k.Channels);
      // Seed 2 also covers a start without GPS; the other seeds have it from the beginning.
      o.GpsLockAfter = seed == 2 ? 5 : 0;
      o.Fault = {.LostByte = 0.0005,
                 .ExtraByte = 0.0005,
                 .ShortBlock = 0.0005,
                 .MissingSecond = 0.02,
                 .GpsWithoutTm = 0.05};
      o.RandomSeed = seed;
      // Damage comes on top of the simulator's own faults: seed 1 passes 0 here, seeds 2 to 4 pass
      // 60, 90 and 120. Fixed seeds make a failure repeatable.
      const Bytes bytes = kuvo::testing::Damaged(sim::Simulator(o).Generate(k.Seconds), seed,
                                                 seed == 1 ? 0 : 30 * static_cast<int32_t>(seed));
      const std::string name = std::to_string(k.Channels) + "x" + std::to_string(k.Rate) + "_seed" +
                               std::to_string(seed);
      const fs::path file = Write(bytes, name);
      ExpectAlike(bytes, file, name);
      fs::remove(file);
    }
  }
}

}  // namespace
}  // namespace kuvo::archive
