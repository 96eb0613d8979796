// The KUVO data file: layout, placeholder patching, start time, end block, names and failures.
#include "recording/data_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "run_fixture.h"

namespace kuvo::recording {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Of;
using testing::ReadBytes;
using testing::RecordingRun;
using testing::StreamBuilder;

std::string DefaultHeader(const std::string& time, const std::string& date) {
  std::string h = "MOLV_V=V0.0xxx;DEV_NO=000;E_NAME=N/A;P_AMPL=16;CH_NUM=3;S_RATE=100;D_FILT=31;C_MODE=0;"
                  "A_CHOP=1;F_TIME=30;GPS_TI=5;GPS_OF=0;A_FILT=0;A_PHAS=0;GPS_ON=0;ACQ_ON=0;PLL_XO=0;"
                  "V_TCXO=0;GPS_PO=N/A;S_TIME=" + time + ";S_DATE=" + date +
                  ";D_VOLT=0;E_VOLT=0;B_VOLT=0;DAT_NO=000";
  return h;
}

Bytes HeaderBlock(const std::string& text) { return Concat({{0xF0}, Of(text)}); }
Bytes EndBlock(const std::string& time, const std::string& date) {
  return Concat({{0xE0}, Of("E_TIME=" + time + ";E_DATE=" + date + ";D_VOLT=0;E_VOLT=0;DUMMY"), {0xEF}});
}
Bytes Placeholder() {
  auto p = GpsPlaceholder();
  return Bytes(p.begin(), p.end());
}

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) / "datafile" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  // Compares with the golden file of that name, which KUVO_UPDATE_GOLDEN=1 rewrites.
  void ExpectGolden(const Bytes& actual, const std::string& name) {
    std::filesystem::path golden = std::filesystem::path(KUVO_TEST_DATA_DIR) / "recording" / name;
    if (std::getenv("KUVO_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary).write(
        reinterpret_cast<const char*>(actual.data()), static_cast<std::streamsize>(actual.size()));
    EXPECT_EQ(actual, ReadBytes(golden)) << name;
  }
  std::filesystem::path dir;
};

TEST_F(DataFileTest, GpsKnownFromTheStartWithOrWithoutAFlush) {
  struct Case {
    int32_t plotSeconds, seconds;
    const char* golden;
  } cases[] = {{8, 3, "stopped_before_first_flush.kuvo"}, {2, 5, "gps_before_first_flush.kuvo"}};
  for (const Case& c : cases) {
    SetUp();
    StreamBuilder b;
    for (int k = 0; k < c.seconds; ++k) b.Second(100, StreamBuilder::Utc(k));
    RecordingRun run(dir);
    run.Start({2026, 12, 14, 9, 8, 7}, c.plotSeconds);
    run.Feed(b.Out);
    ASSERT_TRUE(run.Stop()) << run.file.Failure();
    EXPECT_EQ(run.file.FinalPath().filename(), "12151200.000");
    const std::string last = "12:00:0" + std::to_string(c.seconds - 1);
    Bytes expected = Concat({HeaderBlock(DefaultHeader("12:00:00", "26/12/15")), b.Out,
                             EndBlock(last, "26/12/15")});
    EXPECT_EQ(run.Written(), expected) << c.golden;
    ExpectGolden(run.Written(), c.golden);
    EXPECT_FALSE(std::filesystem::exists(dir / kStreamFileName));
  }
}

TEST_F(DataFileTest, NoGpsKeepsThePlaceholderAndTakesThePcClock) {
  StreamBuilder b;
  for (int k = 0; k < 4; ++k) b.Second(100, 0, false);
  RecordingRun run(dir);
  run.Start({2026, 12, 14, 9, 8, 7}, 2);
  run.Feed(b.Out);
  ASSERT_TRUE(run.Stop());
  EXPECT_EQ(run.file.FinalPath().filename(), "12140908.000");
  Bytes expected = Concat({HeaderBlock(DefaultHeader("09:08:07", "26/12/14")), Placeholder(), b.Out, {0xEF}});
  EXPECT_EQ(run.Written(), expected);
  ExpectGolden(run.Written(), "no_gps.kuvo");
}

TEST_F(DataFileTest, LateGpsMovesTheGpsBlockBackToTheHeadOfTheRecording) {
  // 2345 data blocks at 100 sps before the first time message: 23 seconds back, and the first
  // 46 blocks (598 bytes) stand in front of the moved-back GPS block.
  StreamBuilder b;
  for (int i = 0; i < 2345; ++i) b.Data(i % 100 == 60 ? 0x90 : 0x80);
  const int64_t first = StreamBuilder::Utc(100);
  b.GpsBlock(first);
  b.Shift();
  for (int i = 1; i < 100; ++i) b.Data();
  for (int k = 1; k <= 30; ++k) b.Second(100, first + k);
  RecordingRun run(dir);
  run.Start();
  run.Feed(b.Out);
  ASSERT_TRUE(run.Stop());

  std::string moved = sim::GpsBlockText(b.Gps, first - 23, false);
  const uint8_t savedShift[2] = {1025 >> 7, 1025 & 0x7F};  // the 26th shift block after it
  Bytes pair = Concat({{0xA0}, Of(moved), {0xB0, savedShift[0], savedShift[1]}});
  Bytes expected = Concat({HeaderBlock(DefaultHeader("12:01:17", "26/12/15")),
                           Bytes(b.Out.begin(), b.Out.begin() + 598), pair,
                           Bytes(b.Out.begin() + 598, b.Out.end()), EndBlock("12:02:10", "26/12/15")});
  EXPECT_EQ(run.Written(), expected);
  EXPECT_EQ(run.file.FinalPath().filename(), "12151201.000");
  ExpectGolden(run.Written(), "late_gps_2345_blocks.kuvo");
}

TEST_F(DataFileTest, BackDatingAcrossNewYearGoesIntoTheOldYear) {
  // GPS time first at 00:00:05 on 1 January, after 12 seconds of data: the recording began at
  // 23:59:53 on 31 December of the year before.
  StreamBuilder b;
  for (int i = 0; i < 1200; ++i) b.Data(i % 100 == 0 ? 0x90 : 0x80);
  const int64_t newYear = 1'798'761'600;  // 2027-01-01 00:00:00 UTC
  for (int k = 0; k < 10; ++k) b.Second(100, newYear + 5 + k);
  RecordingRun run(dir);
  run.Start();
  run.Feed(b.Out);
  ASSERT_TRUE(run.Stop());
  EXPECT_EQ(run.file.FinalPath().filename(), "12312359.000");
  const Bytes file = run.Written();
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 258),
            HeaderBlock(DefaultHeader("23:59:53", "26/12/31")));
  const std::string moved = sim::GpsBlockText(b.Gps, newYear - 7, false);
  EXPECT_NE(std::search(file.begin(), file.end(), moved.begin(), moved.end()), file.end());
}

TEST_F(DataFileTest, GpsBlockCutShortIsNotTheFirstTimeMessage) {
  // After ten seconds without GPS, a GPS block that the next block's lead byte cuts off after
  // its date, then complete ones: the recording is dated from the first complete one.
  StreamBuilder b;
  for (int i = 0; i < 1000; ++i) b.Data(i % 100 == 0 ? 0x90 : 0x80);
  b.Data(0x90);
  b.Out.push_back(0xA0);
  b.Text(sim::GpsBlockText(b.Gps, StreamBuilder::Utc(10), false).substr(0, 56));
  for (int i = 1; i < 100; ++i) b.Data();
  for (int k = 11; k < 20; ++k) b.Second(100, StreamBuilder::Utc(k));
  RecordingRun run(dir);
  run.Start();
  run.Feed(b.Out);
  ASSERT_TRUE(run.Stop());
  EXPECT_EQ(run.file.FinalPath().filename(), "12151200.000");
  const Bytes file = run.Written();
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 258),
            HeaderBlock(DefaultHeader("12:00:00", "26/12/15")));
  const std::string moved = sim::GpsBlockText(b.Gps, StreamBuilder::Utc(0), false);
  EXPECT_NE(std::search(file.begin(), file.end(), moved.begin(), moved.end()), file.end());
}

TEST_F(DataFileTest, PlaceholderLandsBehindTheDataBlocksWhateverLiesBetween) {
  // Shift blocks among the blocks to move go along with them.
  StreamBuilder b;
  b.Channels = 1;
  for (int k = 0; k < 2; ++k) b.Second(50, 0, false);
  for (int i = 0; i < 20; ++i) b.Data();
  const size_t before = b.Out.size();
  b.GpsBlock(StreamBuilder::Utc(0));
  for (int k = 1; k <= 3; ++k) b.Second(50, StreamBuilder::Utc(k));
  RecordingRun run(dir, 1, 50);
  run.Start({2026, 12, 14, 9, 8, 7}, 2);
  run.Feed(b.Out);
  ASSERT_TRUE(run.Stop());
  Bytes written = run.Written();
  const size_t head = 1 + run.s.HeaderLength();
  const size_t moved = 5 + 3 + 20 * 5;  // mark block, shift block, 20 data blocks: 21 data blocks
  EXPECT_EQ(Bytes(written.begin() + head, written.begin() + head + moved),
            Bytes(b.Out.begin(), b.Out.begin() + moved));
  EXPECT_EQ(written[head + moved], 0xA0);
  EXPECT_EQ(written[head + moved + 77], 0xB0);
  EXPECT_EQ(Bytes(written.begin() + head + moved + 80, written.begin() + head + 80 + before),
            Bytes(b.Out.begin() + moved, b.Out.begin() + before));

  // A recording that ends before those blocks follow moves whole, the pair behind it.
  SetUp();
  StreamBuilder shortStream;
  shortStream.Channels = 1;
  for (int i = 0; i < 30; ++i) shortStream.Data();
  shortStream.GpsBlock(StreamBuilder::Utc(0));
  RecordingRun early(dir, 1, 50);
  early.Start({2026, 12, 14, 9, 8, 7}, 1);
  early.Feed(shortStream.Out);
  ASSERT_TRUE(early.Stop()) << early.file.Failure();
  written = early.Written();
  const size_t h2 = 1 + early.s.HeaderLength();
  EXPECT_EQ(Bytes(written.begin() + h2, written.begin() + h2 + shortStream.Out.size()), shortStream.Out);
  EXPECT_EQ(written[h2 + shortStream.Out.size()], 0xA0);
  EXPECT_EQ(written.back(), 0xEF);
}

TEST_F(DataFileTest, RecorderHeaderStandsAtTheHeadUnpatched) {
  const std::string recorder =
      "MOLV_V=V2.1k;DEV_NO=017;E_NAME=FIELD;P_AMPL=16;CH_NUM=3;S_RATE=100;S_TIME=00:00:00;S_DATE=00/00/00";
  // Received before the first time message: the name comes from it.
  StreamBuilder b;
  for (int k = 0; k < 3; ++k) b.Second(100, StreamBuilder::Utc(k));
  RecordingRun run(dir);
  run.Start({2026, 12, 14, 9, 8, 7}, 2);
  run.Feed(Concat({HeaderBlock(recorder), b.Out}));
  ASSERT_TRUE(run.Stop());
  EXPECT_EQ(run.file.FinalPath().filename(), "12151200.017");
  EXPECT_EQ(run.Written(), Concat({HeaderBlock(recorder), b.Out, EndBlock("12:00:02", "26/12/15")}));
  ExpectGolden(run.Written(), "recorder_header.kuvo");

  // Received after the first write and the first time message, with another length: the file
  // still begins with exactly that header, then the whole stream; the name is formed from the
  // first time message.
  SetUp();
  StreamBuilder late;
  for (int k = 0; k < 4; ++k) late.Second(100, StreamBuilder::Utc(k));
  Bytes tail;
  std::swap(tail, late.Out);
  for (int k = 4; k < 6; ++k) late.Second(100, StreamBuilder::Utc(k));
  RecordingRun again(dir);
  again.Start({2026, 12, 14, 9, 8, 7}, 2);
  again.Feed(Concat({tail, HeaderBlock(recorder), late.Out}));
  ASSERT_TRUE(again.Stop()) << again.file.Failure();
  EXPECT_EQ(again.file.FinalPath().filename(), "12151200.017");
  EXPECT_EQ(again.Written(), Concat({HeaderBlock(recorder), tail, late.Out, EndBlock("12:00:05", "26/12/15")}));
}

TEST_F(DataFileTest, EndBlockCountsTheSecondsSinceTheLastGpsBlock) {
  struct Case {
    int silentSeconds;
    const char* endTime;
  } cases[] = {{0, "12:00:02"}, {1, "12:00:02"}, {5, "12:00:07"}};
  for (const Case& c : cases) {
    SetUp();
    StreamBuilder b;
    for (int k = 0; k < 3; ++k) b.Second(100, StreamBuilder::Utc(k));
    for (int k = 0; k < c.silentSeconds; ++k) b.Second(100, 0, false);
    RecordingRun run(dir);
    run.Start();
    run.Feed(b.Out);
    ASSERT_TRUE(run.Stop());
    Bytes written = run.Written();
    Bytes end = EndBlock(c.endTime, "26/12/15");
    EXPECT_EQ(Bytes(written.end() - 57, written.end()), end) << c.silentSeconds;
  }
}

TEST_F(DataFileTest, NeverOverwritesARecording) {
  StreamBuilder b;
  for (int k = 0; k < 2; ++k) b.Second(100, StreamBuilder::Utc(k));
  Bytes firstFile;
  for (const char* expectedName : {"12151200.000", "12151200-1.000"}) {
    RecordingRun run(dir);
    run.Start();
    run.Feed(b.Out);
    ASSERT_TRUE(run.Stop());
    EXPECT_EQ(run.file.FinalPath().filename(), expectedName);
    if (firstFile.empty()) firstFile = run.Written();
  }
  EXPECT_EQ(ReadBytes(dir / "12151200.000"), firstFile);

  // A "streamdat.bin" left behind is kept under a free name, not truncated.
  std::ofstream(dir / kStreamFileName, std::ios::binary) << "left over";
  RecordingRun run(dir);
  run.Start();
  EXPECT_EQ(run.file.MovedAside().filename(), "streamdat-1.bin");
  EXPECT_EQ(ReadBytes(dir / "streamdat-1.bin"), Of("left over"));
  run.Stop();
}

TEST_F(DataFileTest, AFailingDiskEndsTheRecordingAndKeepsWhatWasWritten) {
  // A file size limit makes writes fail the way a full disk does.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit limited = old;
  limited.rlim_cur = 20'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

  StreamBuilder b;
  for (int k = 0; k < 60; ++k) b.Second(100, StreamBuilder::Utc(k));
  RecordingRun run(dir);
  run.Start({2026, 12, 14, 9, 8, 7}, 2);
  run.Feed(b.Out);
  EXPECT_FALSE(run.file.Failure().empty());
  EXPECT_FALSE(run.s.SaveStream);
  EXPECT_FALSE(run.Stop());
  setrlimit(RLIMIT_FSIZE, &old);
  Bytes kept = ReadBytes(dir / kStreamFileName);
  ASSERT_GT(kept.size(), 0u);
  EXPECT_EQ(kept[0], 0xF0);
  EXPECT_EQ(Bytes(kept.begin() + 1 + run.s.HeaderLength(), kept.end()),
            Bytes(b.Out.begin(), b.Out.begin() + (kept.size() - 1 - run.s.HeaderLength())));
}

}  // namespace
}  // namespace kuvo::recording

namespace kuvo::recording {
namespace {

TEST_F(DataFileTest, LongFaultyCaptureRoundTripsByteForByte) {
  for (int32_t lockAfter : {0, 30}) {
    SetUp();
    sim::SimOptions o;
    o.BootLines = true;
    o.Header = true;
    o.GpsLockAfter = lockAfter;
    o.Fault = {.LostByte = 0.002, .ExtraByte = 0.002, .ShortBlock = 0.002, .MissingSecond = 0.01,
               .GpsWithoutTm = 0.01};
    sim::Simulator simulator(o);
    const Bytes preamble = simulator.Preamble();
    const Bytes capture = simulator.Generate(600);
    const Bytes stream(capture.begin() + preamble.size(), capture.end());

    RecordingRun run(dir);
    run.Start();
    // Arrives in uneven pieces, as from a serial port.
    for (size_t at = 0; at < capture.size(); at += 997) {
      run.Feed(Bytes(capture.begin() + at, capture.begin() + std::min(capture.size(), at + 997)));
    }
    ASSERT_TRUE(run.Stop()) << run.file.Failure();
    Bytes written = run.Written();
    const size_t head = 1 + simulator.HeaderText().size();
    ASSERT_EQ(Bytes(written.begin(), written.begin() + head), Concat({{0xF0}, Of(simulator.HeaderText())}));
    Bytes body(written.begin() + head, written.end() - 57);
    if (lockAfter > 0) {
      // The moved-back GPS pair is the only thing added to the stream: it starts at or just
      // before the first difference.
      auto diff = std::mismatch(body.begin(), body.end(), stream.begin(), stream.end()).first;
      ASSERT_NE(diff, body.end());
      for (auto at = diff; at >= body.begin() && at > diff - 80; --at) {
        if (*at != 0xA0) continue;
        Bytes without = body;
        without.erase(without.begin() + (at - body.begin()), without.begin() + (at - body.begin()) + 80);
        if (without == stream) {
          body = without;
          break;
        }
      }
    }
    EXPECT_EQ(body, stream) << "GPS lock after " << lockAfter;
  }
}

}  // namespace
}  // namespace kuvo::recording

namespace kuvo::recording {
namespace {

TEST_F(DataFileTest, WindowsLongerThanTheRecordBufferLoseNothing) {
  // A 1536-second window at 50 sps and one channel gathers more than the 400,000-byte record
  // buffer holds. The buffer is written out whenever it is full, before the file's head is
  // settled (what was written then moves behind the final head) and after it (here after a first
  // window of 2 s). Either way the buffer never grows and the file holds every byte once, in
  // order.
  sim::SimOptions o;
  o.ChannelCount = 1;
  o.SampleRate = 50;
  sim::Simulator simulator(o);
  const Bytes capture = simulator.Generate(2 * 1536 + 100);
  ASSERT_GT(capture.size(), 2u * stream::kMonitorCapacity.RecordBytes);
  for (bool headFirst : {false, true}) {
    SetUp();
    RecordingRun run(dir, 1, 50);
    run.Start({2026, 12, 14, 9, 8, 7}, headFirst ? 2 : 1536);
    for (size_t at = 0; at < capture.size(); at += 4096) {
      if (headFirst && at == 40 * 4096) {
        run.s.PlotSeconds = 1536;  // as a zoom click would: the window ends with the next second
        run.s.PlotSecond = 1536;
      }
      run.Feed(Bytes(capture.begin() + at, capture.begin() + std::min(capture.size(), at + 4096)));
    }
    const size_t capacity = run.s.RecordBuffer.capacity();
    EXPECT_EQ(capacity, size_t(stream::kMonitorCapacity.RecordBytes)) << headFirst;
    ASSERT_TRUE(run.Stop());
    const Bytes written = run.Written();
    const size_t head = 1 + run.s.HeaderLength();
    ASSERT_EQ(written.size(), head + capture.size() + 57) << headFirst;
    EXPECT_TRUE(std::equal(capture.begin(), capture.end(), written.begin() + head)) << headFirst;
  }
}

}  // namespace
}  // namespace kuvo::recording
