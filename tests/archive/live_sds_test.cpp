// The live SDS archive fed a simulated recorder piece by piece, with the computer's clock at
// each piece's arrival: the archive holds what kuvo mseed --sds writes of the same bytes, every
// sample reaches its day file within the latency, a break leaves a gap, a run without GPS is
// dated by the clock after the wait (with its bytes held meanwhile) and by GPS once it comes,
// a header block its stream contradicts gives way to the stream, and a recorder that starts
// again on the open port begins a new run, dated afresh.
#include "archive/live_sds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/converter.h"
#include "recording_fixture.h"
#include "sim/simulator.h"

namespace kuvo::archive {
namespace {

using namespace testing;

constexpr Micros kSecond = kMicrosPerSecond;

Micros StartOf(const sim::SimOptions& o) {
  return FromCalendar({o.Year, o.Month, o.Day, o.Hour, o.Minute, o.Second, 0}).value();
}

// The bytes of a simulated recorder, each second cut into a few pieces that arrive in the course
// of that second by the computer's clock (`clockError` off the true time).
struct Piece {
  size_t End;
  Micros Arrival;
};
struct Stream {
  std::vector<uint8_t> Bytes;
  std::vector<Piece> Pieces;
};

Stream Simulate(const sim::SimOptions& o, int32_t seconds, Micros clockError = 0) {
  Stream s;
  sim::Simulator simulator(o);
  s.Bytes = simulator.Preamble();
  const Micros t0 = StartOf(o) + clockError;
  uint64_t cut = o.RandomSeed * 7919 + 17;
  size_t from = 0;
  for (int32_t second = 0; second < seconds; ++second) {
    simulator.NextSecond(s.Bytes);
    const size_t length = s.Bytes.size() - from;
    // One to eight pieces of any size, the last one ending the second.
    cut = cut * 6364136223846793005ULL + 1442695040888963407ULL;
    const int pieces = 1 + static_cast<int>((cut >> 33) % 8);
    std::vector<size_t> ends;
    for (int p = 1; p < pieces; ++p) {
      cut = cut * 6364136223846793005ULL + 1442695040888963407ULL;
      ends.push_back(from + (cut >> 33) % length);
    }
    ends.push_back(from + length);
    std::sort(ends.begin(), ends.end());
    for (size_t end : ends) {
      const auto through = static_cast<Micros>(end - from) * kSecond / static_cast<Micros>(length);
      s.Pieces.push_back({end, t0 + second * kSecond + through});
    }
    from = s.Bytes.size();
  }
  return s;
}

// The first piece that arrives at t or later.
size_t FirstPieceAt(const Stream& s, Micros t) {
  size_t p = 0;
  while (s.Pieces[p].Arrival < t) ++p;
  return p;
}

// For each good data block in the order of the stream, when its last byte arrived: a block is
// complete once the next lead byte is there.
std::vector<Micros> GoodBlockArrivals(const Stream& s, int32_t channels) {
  std::vector<Micros> arrivals;
  const std::vector<uint8_t>& b = s.Bytes;
  size_t piece = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] != 0x80 && b[i] != 0x90 && b[i] != 0x9F) continue;
    size_t end = i + 1;
    while (end < b.size() && b[end] < 0x80) ++end;
    if (end == b.size()) break;
    if (end - i - 1 != static_cast<size_t>(4 * channels)) continue;
    while (s.Pieces[piece].End <= end) ++piece;
    arrivals.push_back(s.Pieces[piece].Arrival);
  }
  return arrivals;
}

// When each shift block arrived (each gives its second's time-shift value).
std::vector<Micros> ShiftArrivals(const Stream& s) {
  std::vector<Micros> arrivals;
  size_t piece = 0;
  for (size_t i = 0; i + 2 < s.Bytes.size(); ++i) {
    if (s.Bytes[i] != 0xB0) continue;
    while (s.Pieces[piece].End <= i + 2) ++piece;
    arrivals.push_back(s.Pieces[piece].Arrival);
  }
  return arrivals;
}

size_t ArrivedBy(const std::vector<Micros>& times, Micros t) {
  return static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
}

// Feeds the pieces [first, last) and calls tick(now) at every step of the clock (a second
// unless told) that passes between them.
void Play(LiveSds& live, const Stream& s, size_t first, size_t last, Micros& nextTick,
          const std::function<void(Micros)>& tick, Micros step = kSecond) {
  for (size_t p = first; p < last; ++p) {
    for (; nextTick <= s.Pieces[p].Arrival; nextTick += step) tick(nextTick);
    const size_t from = p == 0 ? 0 : s.Pieces[p - 1].End;
    live.Feed(std::span(s.Bytes).subspan(from, s.Pieces[p].End - from), s.Pieces[p].Arrival);
  }
}

void WriteBytes(const fs::path& file, std::span<const uint8_t> bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

RecordingParameters RunOf(const sim::SimOptions& o) {
  RecordingParameters p;
  p.ChannelCount = o.ChannelCount;
  p.SampleRate = o.SampleRate;
  p.Gain = o.Gain;
  p.DeviceNo = o.DeviceNo;
  return p;
}

class LiveSdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ("live." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // What kuvo mseed --sds writes of captures, one after the other, into dir/reference (each
  // read with the settings its own stream shows).
  std::vector<Sample> Reference(const std::vector<std::span<const uint8_t>>& captures,
                                const sim::SimOptions& /*o*/) {
    std::string names;
    for (size_t i = 0; i < captures.size(); ++i) {
      const std::string name = "capture" + std::to_string(i) + ".bin";
      WriteBytes(dir / name, captures[i]);
      names += name + " ";
    }
    const CommandResult r = Kuvo(dir, "mseed " + names + "--sds reference --station K017");
    EXPECT_EQ(r.Status, 0) << r.Err;
    return Samples(dir / "reference");
  }

  fs::path dir;
  std::vector<std::string> notes;
};

TEST_F(LiveSdsTest, WritesWhatTheConverterWritesEachSampleWithinTheLatency) {
  // Faults of every kind, over midnight.
  sim::SimOptions o = Sim(3, 100, "2026-06-30T23:59:48", 3);
  o.Header = true;
  o.Fault.LostByte = o.Fault.ShortBlock = o.Fault.ExtraByte = 0.002;
  o.Fault.GpsWithoutTm = 0.2;
  o.Fault.MissingSecond = 0.05;
  const Stream s = Simulate(o, 24);
  const std::vector<Micros> arrivals = GoodBlockArrivals(s, 3);

  // The shortest latency, looked at four times a second. (A second whose data was lost holds the
  // second before it back until the next mark, beyond the latency.)
  LiveSdsSettings settings;
  settings.Latency = 2 * kSecond;
  settings.TickPeriod = kSecond / 4;
  LiveSds live(dir / "live", RunOf(o), settings);
  Micros tick = StartOf(o) + settings.TickPeriod;
  size_t checked = 0;
  Play(
      live, s, 0, s.Pieces.size(), tick,
      [&](Micros now) {
        live.Tick(now);
        // The run is dated from its second time message on: what came before waits for it.
        if (now < StartOf(o) + 2 * kSecond + settings.Latency) return;
        const size_t due = ArrivedBy(arrivals, now - settings.Latency);
        ASSERT_GE(Samples(dir / "live", "EHZ").size(), due) << ReadableTime(now);
        checked = due;
        // GPS time from the start: nothing waits for it once a second time message confirmed
        // the first (a fifth of them are missing here).
        if (now >= StartOf(o) + 4 * kSecond) {
          EXPECT_EQ(live.HeldBytes(), 0u);
        }
      },
      settings.TickPeriod);
  EXPECT_GT(checked, 1500u);
  // The line falls silent: what the timing rule held reaches the disk too.
  live.Tick(s.Pieces.back().Arrival + settings.Latency);
  const std::vector<Sample> written = Samples(dir / "live");
  EXPECT_EQ(written, Reference({s.Bytes}, o));
  EXPECT_EQ(DayFiles(dir / "live").size(), 10u);  // 3 channels and 2 health channels, 2 days

  // Started again on the same archive with the same bytes, it doubles nothing.
  {
    LiveSds again(dir / "live", RunOf(o), settings);
    again.Feed(s.Bytes, s.Pieces.back().Arrival + 60 * kSecond);
  }
  EXPECT_EQ(Samples(dir / "live"), written);
}

TEST_F(LiveSdsTest, AHeaderOrRunItsStreamContradictsGivesWayToTheStream) {
  // The recorder sends 800 sps on 3 channels, but its header block says 100 sps (or 1 channel
  // too), or it sends no header and the run expected 100 sps. The run is read as its stream is,
  // every sample at its true time within the latency, as a converter reads it, and the note says
  // why: whether the run expected the header's settings or the stream's (as the station gives
  // them once it has seen the stream).
  struct Case {
    const char* Says;  // the header's settings; nullptr: no header block
    int32_t Channels;
    std::string Note;
  } const cases[] = {
      {"CH_NUM=3;S_RATE=100;", 3,
       "its header says CH_NUM=3, S_RATE=100, but its stream is 800 sps, 3 channels: read as the "
       "stream is"},
      {"CH_NUM=1;S_RATE=100;", 1,
       "its header says CH_NUM=1, S_RATE=100, but its stream is 800 sps, 3 channels: read as the "
       "stream is"},
      {nullptr, 3,
       "its stream is 800 sps, 3 channels (the run had 3 channels at 100 sps, gain 16): read as "
       "the stream is"},
  };
  for (const Case& c : cases) {
    for (const bool expectsHeader : {true, false}) {
      SCOPED_TRACE(std::string(c.Says ? c.Says : "no header") +
                   (expectsHeader ? ", 100 sps expected" : ", 800 sps expected"));
      sim::SimOptions o = Sim(3, 800, "2026-06-30T12:00:00", 4);
      o.Header = c.Says != nullptr;
      Stream s = Simulate(o, 8);
      if (c.Says) {
        const std::string says = "CH_NUM=3;S_RATE=800;";
        const auto at = std::search(s.Bytes.begin(), s.Bytes.end(), says.begin(), says.end());
        ASSERT_NE(at, s.Bytes.end());
        std::copy_n(c.Says, says.size(), at);
      }
      const std::vector<Micros> arrivals = GoodBlockArrivals(s, 3);

      RecordingParameters run = RunOf(o);
      if (expectsHeader) {
        run.ChannelCount = c.Channels;
        run.SampleRate = 100;
      }
      LiveSdsSettings settings;
      settings.Latency = 2 * kSecond;
      settings.TickPeriod = kSecond / 4;
      fs::remove_all(dir / "live");
      fs::remove_all(dir / "reference");
      notes.clear();
      LiveSds live(dir / "live", run, settings);
      live.OnNote = [this](const std::string& text) { notes.push_back(text); };
      Micros tick = StartOf(o) + settings.TickPeriod;
      Play(
          live, s, 0, s.Pieces.size(), tick,
          [&](Micros now) {
            live.Tick(now);
            if (now < StartOf(o) + 2 * kSecond + settings.Latency) return;
            ASSERT_GE(Samples(dir / "live", "DHZ").size(),
                      ArrivedBy(arrivals, now - settings.Latency))
                << ReadableTime(now);
          },
          settings.TickPeriod);
      live.Close();
      const std::vector<Sample> z = Samples(dir / "live", "DHZ");
      ASSERT_EQ(z.size(), 8u * 800);
      for (size_t i = 0; i < z.size(); ++i) {
        ASSERT_EQ(z[i].Time, StartOf(o) + static_cast<Micros>(i) * 1250) << i;
        ASSERT_EQ(z[i].Quality, 100) << i;
      }
      EXPECT_EQ(Samples(dir / "live"), Reference({s.Bytes}, o));
      // A header that agrees with its stream, or no header where the run expected the stream's
      // settings, is nothing to tell.
      if (c.Says || expectsHeader) {
        EXPECT_EQ(notes, std::vector<std::string>{c.Note});
      } else {
        EXPECT_TRUE(notes.empty()) << notes.front();
      }
    }
  }
}

// Every record of a data channel carries the digitizer-clipping flag exactly when it holds a
// sample at the converter's limits; a state-of-health record never does.
void ExpectClippingFlags(const fs::path& root) {
  int flagged = 0, clear = 0;
  for (const fs::path& file : DayFiles(root)) {
    for (const ReadRecord& r : ReadMseed(file)) {
      const bool limits = std::any_of(r.Samples.begin(), r.Samples.end(), [](int32_t v) {
        return v == kConverterMax || v == kConverterMin;
      });
      const bool health = r.Channel == "LCE" || r.Channel == "GNS";
      EXPECT_EQ((r.QualityFlags & 0x02) != 0, limits && !health)
          << file << " " << ReadableTime(r.Start);
      (limits ? flagged : clear) += health ? 0 : 1;
    }
  }
  EXPECT_GT(flagged, 0) << root;
  EXPECT_GT(clear, 0) << root;
}

TEST_F(LiveSdsTest, RecordsHoldingClippedSamplesCarryTheClippingFlag) {
  // A sine that runs past full scale now and then, live and converted alike.
  sim::SimOptions o = Sim(1, 100, "2026-06-30T12:00:00", 9);
  o.Header = true;
  o.Amplitude = 8'500'000;
  o.Frequency = 0.05;
  const Stream s = Simulate(o, 40);
  LiveSds live(dir / "live", RunOf(o));
  Micros tick = StartOf(o) + kSecond;
  Play(live, s, 0, s.Pieces.size(), tick, [&](Micros now) { live.Tick(now); });
  live.Close();
  ExpectClippingFlags(dir / "live");
  Reference({s.Bytes}, o);
  ExpectClippingFlags(dir / "reference");
}

TEST_F(LiveSdsTest, AConverterBesideTheLiveArchiveWritesNothingTwice) {
  // Half way through the run, the recorder's own file of the run so far (and on to its end) is
  // converted into the same archive; the live archive then goes on over what it wrote.
  sim::SimOptions o = Sim(3, 100, "2026-06-30T23:59:50", 12);
  o.Header = true;
  const Stream s = Simulate(o, 20);
  const std::vector<Sample> reference = Reference({s.Bytes}, o);
  WriteBytes(dir / "recorded.bin", s.Bytes);

  LiveSdsSettings settings;
  settings.Latency = 3 * kSecond;
  LiveSds live(dir / "live", RunOf(o), settings);
  live.OnNote = [this](const std::string& text) { notes.push_back(text); };
  Micros tick = StartOf(o) + kSecond;
  const size_t half = FirstPieceAt(s, StartOf(o) + 10 * kSecond);
  Play(live, s, 0, half, tick, [&](Micros now) { live.Tick(now); });
  ASSERT_FALSE(Samples(dir / "live").empty());
  const CommandResult converted = Kuvo(dir, "mseed recorded.bin --sds live --station K017");
  EXPECT_EQ(converted.Status, 0) << converted.Err;
  Play(live, s, half, s.Pieces.size(), tick, [&](Micros now) { live.Tick(now); });
  live.Close();
  EXPECT_EQ(Samples(dir / "live"), reference);
  EXPECT_TRUE(notes.empty()) << notes.front();
  EXPECT_TRUE(live.Failure().empty()) << live.Failure();
}

TEST_F(LiveSdsTest, ADayFileThatIsALinkIsNotWrittenThrough) {
  sim::SimOptions o = Sim(1, 50, "2026-03-01T08:00:00", 13);
  o.Header = true;
  const Stream s = Simulate(o, 6);
  const fs::path day = SdsArchive::DayFile(dir / "live", {"XX", "K017", "", "SHZ"},
                                           FromCalendar({2026, 3, 1, 0, 0, 0, 0}).value());
  fs::create_directories(day.parent_path());
  std::ofstream(dir / "elsewhere.txt") << "not an archive\n";
  fs::create_symlink(dir / "elsewhere.txt", day);

  LiveSdsSettings settings;
  settings.Codes.Station = "K017";
  LiveSds live(dir / "live", RunOf(o), settings);
  live.OnNote = [this](const std::string& text) { notes.push_back(text); };
  live.Feed(s.Bytes, StartOf(o) + 6 * kSecond);
  live.Close();
  EXPECT_EQ(ReadText(dir / "elsewhere.txt"), "not an archive\n");
  EXPECT_TRUE(fs::is_symlink(day));
  const std::string told =
      "XX.K017..SHZ not complete: " + day.string() + " is a symbolic link: not written through";
  EXPECT_EQ(live.Failure().rfind(told, 0), 0u) << live.Failure();
  ASSERT_EQ(std::count_if(notes.begin(), notes.end(),
                          [&](const std::string& note) { return note.rfind(told, 0) == 0; }),
            1)
      << ::testing::PrintToString(notes);
  EXPECT_FALSE(Samples(dir / "live", "LCE").empty());  // the other streams are written
}

TEST_F(LiveSdsTest, EverySampleIsInItsDayFileWithinTheLatencyStateOfHealthToo) {
  const sim::SimOptions o = Sim(3, 100, "2026-06-30T12:00:00", 5);
  const Stream s = Simulate(o, 12);
  const std::vector<Micros> arrivals = GoodBlockArrivals(s, 3), shifts = ShiftArrivals(s);
  LiveSdsSettings settings;
  settings.Latency = 2 * kSecond;
  settings.TickPeriod = kSecond / 4;
  LiveSds live(dir / "live", RunOf(o), settings);
  Micros tick = StartOf(o) + settings.TickPeriod;
  size_t checked = 0;
  Play(
      live, s, 0, s.Pieces.size(), tick,
      [&](Micros now) {
        live.Tick(now);
        if (now < StartOf(o) + 2 * kSecond + settings.Latency) return;
        // At each look, what would be late by the next one is in its day file already.
        const Micros by = now + settings.TickPeriod - settings.Latency;
        ASSERT_GE(Samples(dir / "live", "EHZ").size(), ArrivedBy(arrivals, by))
            << ReadableTime(now);
        checked = ArrivedBy(shifts, by);
        ASSERT_GE(Samples(dir / "live", "LCE").size(), checked) << ReadableTime(now);
      },
      settings.TickPeriod);
  EXPECT_GE(checked, 6u);
}

TEST_F(LiveSdsTest, ABreakEndsTheRunAndTheNextRunLeavesAGap) {
  sim::SimOptions a = Sim(3, 200, "2026-03-01T08:00:00", 5);
  sim::SimOptions b = Sim(3, 200, "2026-03-01T08:00:20", 6);
  const Stream first = Simulate(a, 8), second = Simulate(b, 5);
  // The port is lost in the middle of a piece of the seventh second.
  const size_t cutPiece = FirstPieceAt(first, StartOf(a) + 6 * kSecond + 400'000);
  const size_t cut = first.Pieces[cutPiece - 1].End + 9;

  LiveSds live(dir / "live", RunOf(a));
  Micros tick = StartOf(a) + kSecond;
  Play(live, first, 0, cutPiece, tick, [&](Micros now) { live.Tick(now); });
  live.Feed(std::span(first.Bytes).subspan(first.Pieces[cutPiece - 1].End, 9),
            first.Pieces[cutPiece].Arrival);
  live.Break();
  tick = StartOf(b) + kSecond;
  Play(live, second, 0, second.Pieces.size(), tick, [&](Micros now) { live.Tick(now); });
  live.Close();

  const std::vector<Sample> z = Samples(dir / "live", "EHZ");
  EXPECT_EQ(Samples(dir / "live"),
            Reference({std::span(first.Bytes).first(cut), std::span(second.Bytes)}, a));
  ASSERT_FALSE(z.empty());
  EXPECT_EQ(z.front().Time, StartOf(a));
  // mseed2sac sees two traces: up to the break, and from the recorder's return.
  std::string log;
  const std::vector<SacTrace> traces =
      Mseed2Sac(DayFiles(dir / "live", "EHZ").at(0), dir / "sac", log);
  ASSERT_EQ(traces.size(), 2u) << log;
  EXPECT_EQ(traces[0].Start, StartOf(a));
  EXPECT_GT(traces[0].Samples, 6 * 200);
  EXPECT_LT(traces[0].Samples, 7 * 200);
  EXPECT_EQ(traces[1].Start, StartOf(b));
  EXPECT_EQ(log.find("different"), std::string::npos) << log;
}

TEST_F(LiveSdsTest, WithoutGpsTheRunIsDatedByTheClockAfterTheWaitAndByGpsOnceItComes) {
  sim::SimOptions o = Sim(3, 50, "2026-05-01T10:00:00", 2);
  o.GpsLockAfter = 40;
  // The computer's clock is 370 ms slow.
  const Micros clockError = -370'000;
  const Stream s = Simulate(o, 50, clockError);
  const Micros t0 = StartOf(o);

  LiveSdsSettings settings;
  settings.Latency = 3 * kSecond;
  settings.GpsWait = 20 * kSecond;
  LiveSds live(dir / "live", RunOf(o), settings);
  live.OnNote = [this](const std::string& text) { notes.push_back(text); };
  size_t largestHeld = 0;
  Micros tick = t0 + clockError + kSecond;
  Play(live, s, 0, s.Pieces.size(), tick, [&](Micros now) {
    live.Tick(now);
    largestHeld = std::max(largestHeld, live.HeldBytes());
    if (now < t0 + clockError + settings.GpsWait) {
      EXPECT_TRUE(DayFiles(dir / "live").empty()) << ReadableTime(now);
    }
  });
  live.Close();
  // The wait's bytes were held, and no more.
  const size_t perSecond = s.Bytes.size() / 50;
  EXPECT_GT(largestHeld, 17 * perSecond);
  EXPECT_LT(largestHeld, 21 * perSecond);
  EXPECT_EQ(live.HeldBytes(), 0u);

  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].rfind("no GPS time for 20 s: dated by this computer's clock from 2026-05-01 "
                           "09:59:59.",
                           0),
            0u)
      << notes[0];
  EXPECT_TRUE(
      notes[0].ends_with(" UTC on, timing quality 0, clock not locked, flagged questionable"))
      << notes[0];
  // The first time message, at 10:00:40, counts once the next one confirms it.
  EXPECT_EQ(notes[1], "GPS time found: dated by GPS from 2026-05-01 10:00:42 UTC on");

  // Before the GPS: the clock's times, 20 ms apart, timing quality 0, flagged questionable.
  // After it: the true times.
  const std::vector<Sample> z = Samples(dir / "live", "SHZ");
  ASSERT_EQ(z.size(), 50u * 50);
  for (size_t i = 0; i < z.size(); ++i) {
    const Micros truth = t0 + static_cast<Micros>(i) * 20'000;
    if (truth < t0 + 42 * kSecond) {
      ASSERT_NEAR(static_cast<double>(z[i].Time - truth), static_cast<double>(clockError), 150'000)
          << i;
      if (i > 0) {
        ASSERT_EQ(z[i].Time - z[i - 1].Time, 20'000) << i;
      }
      ASSERT_EQ(z[i].Quality, 0) << i;
      ASSERT_FALSE(z[i].Locked) << i;
      ASSERT_EQ(z[i].Flags, 0x80) << i;  // the clock may be off by anything: it says so
    } else {
      ASSERT_EQ(z[i].Time, truth) << i;
      ASSERT_EQ(z[i].Quality, 100) << i;
      ASSERT_TRUE(z[i].Locked) << i;
    }
  }
}

TEST_F(LiveSdsTest, TheRecorderStartingAgainBeginsANewRunDatedAfresh) {
  // The recorder starts again while the port stays open (its power failed, or it was set up
  // anew): boot lines, header block, and no GPS time for its first two seconds. Later a header
  // block naming a channel count no recorder has comes in the middle of the stream.
  struct Case {
    const char* Name;
    int32_t Channels, Rate;
  };
  for (const Case& c : {Case{"same settings", 3, 100}, Case{"other settings", 1, 50}}) {
    SCOPED_TRACE(c.Name);
    sim::SimOptions a = Sim(3, 100, "2026-03-01T08:00:00", 8);
    sim::SimOptions b = Sim(c.Channels, c.Rate, "2026-03-01T08:00:30", 9);
    b.BootLines = b.Header = true;
    b.GpsLockAfter = 2;
    const Stream first = Simulate(a, 4), second = Simulate(b, 6);
    const size_t cut = second.Pieces[FirstPieceAt(second, StartOf(b) + 3 * kSecond)].End;
    const std::string badHeader =
        "\xF0"
        "CH_NUM=2;S_RATE=50;";
    std::vector<uint8_t> stream = first.Bytes;
    stream.insert(stream.end(), second.Bytes.begin(),
                  second.Bytes.begin() + static_cast<ptrdiff_t>(cut));
    stream.insert(stream.end(), badHeader.begin(), badHeader.end());
    stream.insert(stream.end(), second.Bytes.begin() + static_cast<ptrdiff_t>(cut),
                  second.Bytes.end());
    // What a converter makes of the first recording (up to the boot line's lead byte, which
    // completes its last block) and of the second without the bad block.
    fs::remove_all(dir / "reference");
    const std::vector<uint8_t> firstRun(
        stream.begin(), stream.begin() + static_cast<ptrdiff_t>(first.Bytes.size() + 1));
    const std::vector<Sample> reference = Reference({firstRun, second.Bytes}, a);

    for (size_t piece : {1, 97, 5000}) {
      SCOPED_TRACE(piece);
      fs::remove_all(dir / "live");
      notes.clear();
      LiveSds live(dir / "live", RunOf(a));
      live.OnNote = [this](const std::string& text) { notes.push_back(text); };
      for (size_t at = 0; at < stream.size(); at += piece) {
        live.Feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)),
                  StartOf(a) + static_cast<Micros>(at) * 1000);
      }
      live.Close();
      EXPECT_EQ(Samples(dir / "live"), reference);

      const std::string restart =
          "the recorder started again (boot lines or a header block in the stream): a new run";
      // The second run ends before a second time message confirms its first: it is dated,
      // and its header noted, as it ends.
      std::vector<std::string> expected{restart, restart};
      if (c.Channels != 3) {
        expected.push_back(
            "the recorder's header block says 1 channel at 50 sps, gain 16 (the run had 3 "
            "channels at 100 sps, gain 16)");
      }
      expected.push_back(
          "unknown channel count CH_NUM=2 (a recorder has 1 or 3); the block is left out");
      EXPECT_EQ(notes, expected);
    }
  }
}

TEST_F(LiveSdsTest, TheStationIsTheRecorderNumberOfItsHeaderOrGiven) {
  // Started on a recorder that streams already: no header, so its number is not known (the
  // viewer's 000), unless the stream brings the recorder's header block.
  struct Case {
    const char* Name;
    bool Header;
    const char* Station;   // --station
    const char* Archived;  // the station in the archive; empty: nothing archived
  } const cases[] = {
      {"header block in the stream", true, nullptr, "K018"},
      {"no header, --station", false, "HUT", "HUT"},
      {"no header, no --station", false, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    sim::SimOptions o = Sim(3, 100, "2026-03-01T08:00:00", 12);
    o.DeviceNo = "018";
    o.Header = c.Header;
    RecordingParameters run = RunOf(o);
    run.DeviceNo = "000";
    LiveSdsSettings settings;
    if (c.Station) settings.Codes.Station = c.Station;
    fs::remove_all(dir / "live");
    notes.clear();
    {
      LiveSds live(dir / "live", run, settings);
      live.OnNote = [this](const std::string& text) { notes.push_back(text); };
      live.Feed(Simulate(o, 3).Bytes, StartOf(o) + 3 * kSecond);
    }
    const std::vector<fs::path> files = DayFiles(dir / "live");
    if (*c.Archived) {
      ASSERT_EQ(files.size(), 5u);
      EXPECT_EQ(files[0].parent_path().parent_path().filename(), c.Archived);
      EXPECT_TRUE(notes.empty());
    } else {
      EXPECT_TRUE(files.empty());
      EXPECT_EQ(notes, std::vector<std::string>{
                           "the recorder's number is not known (no header block from the "
                           "recorder): this run is not archived; give --station"});
    }
  }
}

}  // namespace
}  // namespace kuvo::archive
