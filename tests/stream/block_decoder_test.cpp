// Data, GPS and time-shift block decoding: samples, filter, checks, counters and list lines.
#include "stream/block_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "harness.h"
#include "sim/simulator.h"

namespace kuvo::stream {
namespace {

using testing::Harness;

// Opened in binary so that the line ends compare as the bytes written, "\r\n" included.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Puts blocks straight into the state and calls the decoder, bypassing the stream reader, so a
// test sets exactly the counters it needs. Each test gets a new harness of three channels at 100
// samples per second.
class DecoderTest : public ::testing::Test {
 protected:
  // A complete block of the current channel count, every channel carrying the same bytes.
  void Block(std::array<uint8_t, 4> bytes, uint8_t lead = 0x80) {
    auto& s = h.State;
    for (int c = 0; c < s.ChannelCount; ++c) std::copy(bytes.begin(), bytes.end(), &s.BlockBytes[4 * c]);
    // The fill counts the lead byte too: three channels of four bytes make 13, and a different
    // fill is a length error.
    s.BlockFill = s.BlockLength() + 1;
    s.LeadByte = lead;
    h.Decoder.HandleDataBlock();
  }
  // Sets the two values a second mark is checked with, the blocks counted since the last mark and
  // the GPS second now, and then handles a mark block. The second passed in stays in GpsSecond
  // after the call.
  void Marks(int32_t blocks, int32_t gpsSecond) {
    h.State.SamplesSinceMark = blocks;
    h.State.GpsSecond = gpsSecond;
    Block({0, 0, 0, 0}, kSecondMarkLead);
  }
  Harness h{3, 100};
};

// A sample is spread over four bytes as 7 + 7 + 7 + 3 bits, highest first, so no sample byte has
// its top bit set and none looks like a lead byte. 0x40 in the first byte is the sign bit alone,
// which gives -8'388'608.
TEST(DecodeSampleTest, TwentyFourBitTwosComplement) {
  struct Case {
    std::array<uint8_t, 4> bytes;
    int32_t value;
  } cases[] = {{{0x3F, 0x7F, 0x7F, 0x07}, 8'388'607},
               {{0x40, 0x00, 0x00, 0x00}, -8'388'608},
               {{0x7F, 0x7F, 0x7F, 0x07}, -1},
               {{0x00, 0x00, 0x00, 0x01}, 1}};
  for (const Case& c : cases) EXPECT_EQ(DecodeSample(c.bytes.data()), c.value);
}

// Only exact halves depend on the even rule: 1.5 goes up to 2, while 2.5 goes down to 2 and 0.5 to
// 0. The second check below relies on it for 250 blocks at 100 per second.
TEST(DivideRoundEvenTest, TiesGoToEven) {
  EXPECT_EQ(DivideRoundEven(99, 100), 1);
  EXPECT_EQ(DivideRoundEven(150, 100), 2);
  EXPECT_EQ(DivideRoundEven(250, 100), 2);
  EXPECT_EQ(DivideRoundEven(249, 100), 2);
  EXPECT_EQ(DivideRoundEven(50, 100), 0);
  EXPECT_EQ(DivideRoundEven(800, 256), 3);
}

// The shift grows by one with each doubling of the rate, so 2^shift / rate stays at 0.32 seconds
// from 50 to 800 samples per second. Setting it also clears the running means, which would
// otherwise carry over from the former rate.
TEST_F(DecoderTest, HighPassShiftFollowsTheRate) {
  for (auto [rate, shift] : {std::pair{50, 4}, {100, 5}, {200, 6}, {400, 7}, {800, 8}, {1, 0}}) {
    h.State.SampleRate = rate;
    h.State.HighPassMean = {5, 5, 5};
    h.Decoder.SetHighPassShift();
    EXPECT_EQ(h.State.HighPassShift, shift) << rate;
    EXPECT_EQ(h.State.HighPassMean[0], 0);
  }
}

// The output is the sample less the running mean, and the mean then takes up 1/32 of that output.
// For 3200 the first output is 3200 and the mean becomes 100, so the second output is 3100.
TEST_F(DecoderTest, HighPassDecaysTowardZeroOnBothSides) {
  h.State.ChannelCount = 1;
  h.State.HighPassOn = true;
  h.Decoder.SetHighPassShift();  // 100 sps: shift 5
  for (int32_t sign : {1, -1}) {
    h.State.HighPassMean.fill(0);
    h.State.SampleFill = 0;
    std::array<uint8_t, 4> b;
    sim::EncodeSample(3200 * sign, b.data());
    std::vector<int32_t> out;
    for (int i = 0; i < 300; ++i) {
      Block(b);
      out.push_back(h.State.SampleBuffer[h.State.SampleFill - 1]);
      if (i == 0) {
        EXPECT_EQ(h.State.HighPassMean[0], 100 * sign);
      }
    }
    EXPECT_EQ(out[0], 3200 * sign);
    EXPECT_EQ(out[1], 3100 * sign);
    for (size_t i = 1; i < out.size(); ++i) ASSERT_LE(std::abs(out[i]), std::abs(out[i - 1]));
    // After 300 blocks an exact filter would be below 1; the bound of 40 leaves room for the
    // remainder that integer steps of 1/32 may not take up.
    EXPECT_LT(std::abs(out.back()), 40);
  }
}

TEST_F(DecoderTest, LengthErrorLineCountsBlocksBefore) {
  std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "len_error";
  std::filesystem::create_directories(dir);
  h.Lists.ErrorList.Create(dir / kErrorListName);
  h.State.SaveErrList = true;
  for (int i = 0; i < 5; ++i) Block({0, 0, 0, 1});
  // One byte short of a full block: the lead byte and 11 data bytes, where 13 in all are needed.
  h.State.BlockFill = 12;  // 11 data bytes
  h.Decoder.HandleDataBlock();
  EXPECT_EQ(h.State.ErrorLine, ";5;11 Bytes");
  EXPECT_TRUE(h.State.BlockErrorSeen);
  EXPECT_EQ(h.State.BadBlocks, 1);
  EXPECT_EQ(h.State.GoodBlocks, 5);
  // SampleFill counts single values, not blocks: five good blocks of three channels.
  EXPECT_EQ(h.State.SampleFill, 15);  // the bad block stores nothing
  // Closed before reading, so that text still buffered has reached the file.
  h.Lists.CloseAll();
  EXPECT_EQ(ReadFile(dir / kErrorListName), ";5;11 Bytes\r\n");
}

// Two separate checks. The sec line gives the elapsed GPS seconds less the blocks divided by the
// rate, rounded: 150 blocks are 2 seconds against 1 elapsed, so -1. The sps check wants exactly
// rate times elapsed: 99 blocks fail it though they round to one second, and 200 blocks in two
// seconds pass both.
TEST_F(DecoderTest, SecondChecksCompareSamplesWithGpsSeconds) {
  struct Case {
    int32_t blocks, elapsed;
    bool secError;
    const char* secLine;
    bool spsError;
    const char* spsLine;
  } cases[] = {
      {99, 1, false, "", true, "12:03:07 ; 99; sps"},
      {150, 1, true, "12:03:07 ; -1; sec", true, "12:03:07 ; 150; sps"},
      {250, 1, true, "12:03:07 ; -1; sec", true, "12:03:07 ; 250; sps"},
      {200, 2, false, "", false, ""},
      {100, 1, false, "", false, ""},
  };
  for (const Case& c : cases) {
    h.State.ResetForRun();
    auto& s = h.State;
    // While HeaderPending is set, the elapsed time counts as 1 whatever the GPS seconds say, so
    // the case of two seconds needs it cleared.
    s.HeaderPending = false;  // the second plot window
    s.GpsHour = "12", s.GpsMinute = "03", s.GpsSecondText = "07";
    s.MarkSecond = 1000;
    s.MarkTimeKnown = true;
    Marks(c.blocks, 1000 + c.elapsed);
    EXPECT_EQ(s.SecErrorSeen, c.secError) << c.blocks;
    EXPECT_EQ(s.SecErrors, c.secError ? 1 : 0);
    if (c.secError) {
      EXPECT_EQ(s.SecLine, c.secLine);
    }
    EXPECT_EQ(s.SpsErrorSeen, c.spsError) << c.blocks;
    if (c.spsError) {
      EXPECT_EQ(s.SpsLine, c.spsLine);
    }
    EXPECT_EQ(s.SamplesSinceMark, 1);  // reset at the mark, then this block counted
    EXPECT_EQ(s.MarkSecond, 1000 + c.elapsed);
  }
}

TEST_F(DecoderTest, FirstWindowMeasuresAgainstTheSecondBefore) {
  h.State.GpsSecond = 500;
  // The mark still stores its own GPS second, which is what the next mark is measured from.
  Marks(100, 777);  // HeaderPending: elapsed is always 1
  EXPECT_FALSE(h.State.SecErrorSeen);
  EXPECT_EQ(h.State.MarkSecond, 777);
}

TEST_F(DecoderTest, MidnightIsNoSecondError) {
  h.State.HeaderPending = false;
  h.State.GpsTimeSeen = h.State.MarkTimeKnown = true;
  h.State.MarkSecond = 86'399;
  // From 86'399 to 0 is a difference of -86'399, which is one second once a day is added.
  Marks(100, 0);
  EXPECT_FALSE(h.State.SecErrorSeen);
  h.State.MarkSecond = 5;
  // A small step back is not taken for midnight: 4 - 5 is -1 elapsed, less the 1 second that 100
  // blocks make, gives -2.
  Marks(100, 4);  // the GPS clock went back a second
  EXPECT_EQ(h.State.SecLine, ":: ; -2; sec");  // before any time message the time is empty
}

TEST_F(DecoderTest, GpsLockAfterStartStartsTheCheckAfresh) {
  // Marks without GPS time (the recorder still looking for satellites), then the lock: the
  // first mark measured is the one after a mark that had GPS time.
  auto& s = h.State;
  s.HeaderPending = false;
  Marks(100, 0);
  Marks(100, 0);
  EXPECT_EQ(s.SecErrors, 0);
  s.GpsText = sim::GpsBlockText(sim::SimOptions{}, 12 * 3600 + 12, false);  // 12:00:12 UTC
  h.Decoder.HandleGpsBlock();
  // The GPS second jumps from 0 to the time of day here, but the mark before had no GPS time, so
  // there is nothing to compare with.
  Marks(100, s.GpsSecond);
  EXPECT_EQ(s.SecErrors, 0) << s.SecLine;
  // Marks leaves its second in GpsSecond, so each call steps on from the mark before: one second
  // here, then two, which gives the error of 2 - 1 = 1. The line still shows 12:00:12 because no
  // further GPS block has been handled.
  Marks(100, s.GpsSecond + 1);
  Marks(100, s.GpsSecond + 2);  // a GPS second lost: now it counts
  EXPECT_EQ(s.SecErrors, 1);
  EXPECT_EQ(s.SecLine, "12:00:12 ; 1; sec");
}

// PlotSecond counts from 0, so in a window of 8 seconds the flush comes at 7 and not at 6. The
// blocks bypass the reader, which is why the sink receives just the three bytes put in the buffer.
TEST_F(DecoderTest, FlushPointInTheLastSecondOfTheWindow) {
  h.State.SaveStream = true;
  h.State.RecordBuffer = {1, 2, 3};
  h.State.PlotSeconds = 8;
  h.State.PlotSecond = 6;
  Block({0, 0, 0, 0});
  EXPECT_TRUE(h.State.HeaderPending);
  EXPECT_EQ(h.Sink.Written.size(), 0u);
  h.State.PlotSecond = 7;
  Block({0, 0, 0, 0});
  EXPECT_FALSE(h.State.HeaderPending);
  EXPECT_TRUE(h.State.PlaceholderWritten);  // no GPS time yet
  EXPECT_EQ(h.Sink.Written, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(h.State.RecordBuffer.empty());
}

// The time message counts GPS time and the clock shows UTC: second 15 less the offset of 15 is
// 00:00:00.
TEST_F(DecoderTest, PlaceholderTextParsesToItsFields) {
  auto& s = h.State;
  s.GpsText = std::string(kGpsTemplateText);
  h.Decoder.HandleGpsBlock();
  EXPECT_FALSE(s.GpsErrorSeen);
  EXPECT_TRUE(s.GpsTimeSeen);
  EXPECT_EQ(s.GpsSecond, 15);
  EXPECT_EQ(s.GpsHour + ":" + s.GpsMinute + ":" + s.GpsSecondText, "00:00:00");
  EXPECT_EQ(s.GpsDay + "." + s.GpsMonth + "." + s.GpsYear, "11.11.11");
  EXPECT_EQ(s.GpsUtcOffset, "15");
  EXPECT_EQ(s.SatCount, "07");
}

TEST_F(DecoderTest, TemperatureFormAndMissingTimeMessage) {
  auto& s = h.State;
  // The nine characters replace the message head and the five digits of the time of day, so
  // everything behind them keeps its position.
  s.GpsText = ">XPV+23.5" + std::string(kGpsTemplateText.substr(9));
  h.Decoder.HandleGpsBlock();
  EXPECT_TRUE(s.TempSeen);
  EXPECT_EQ(s.TemperatureText, "+23.5");

  // Keeps the first message whole, 39 characters, and puts something else where the time message
  // should start. The hour "09" differs from the template's "00", so a field overwritten in spite
  // of the error would show.
  s.GpsText = std::string(kGpsTemplateText.substr(0, 39)) + ">RXX";
  s.GpsHour = "09";
  h.Decoder.HandleGpsBlock();
  EXPECT_TRUE(s.GpsErrorSeen);
  EXPECT_EQ(s.ErrorLine, "GPS Block error");
  EXPECT_EQ(s.GpsHour, "09");            // fields unchanged
  EXPECT_EQ(s.TemperatureText, "+23.5");  // kept after a later PV block
}

// The count of blocks has to be taken over into BlocksBeforeFirstGps before it is zeroed for the
// new time message. The flag for a written placeholder likewise turns into the request to patch
// it.
TEST_F(DecoderTest, FirstTimeMessageHandsOverToTheRecording) {
  auto& s = h.State;
  s.SaveStream = true;
  s.NoRecorderHeader = false;
  s.DeviceNo = "017";
  s.PlaceholderWritten = true;
  s.BlocksSinceTime = 2345;
  s.GpsText = std::string(kGpsTemplateText);
  h.Decoder.HandleGpsBlock();
  EXPECT_FALSE(s.FirstGpsPending);
  EXPECT_EQ(s.FirstGpsTime.TimeOfDay, "00015");
  EXPECT_EQ(s.TargetName, "11110000.017");
  EXPECT_EQ(s.BlocksBeforeFirstGps, 2345);
  EXPECT_TRUE(s.PlaceholderToPatch);
  EXPECT_TRUE(s.ShiftCapturePending);
  EXPECT_FALSE(s.PlaceholderWritten);
  EXPECT_EQ(s.BlocksSinceTime, 0);
}

// The two bytes carry seven bits each: raw is high * 128 + low, so 0x7F, 0x7F gives 16383. The
// microseconds agree with raw * 40000 / 16384, ties to even: 128 gives 312.5 and so 312.
TEST_F(DecoderTest, ShiftValuesAndCapture) {
  struct Case {
    uint8_t high, low;
    int32_t raw, micros;
  } cases[] = {{0x01, 0x00, 128, 312}, {0x00, 0x01, 1, 2}, {0x7F, 0x7F, 16383, 39998}};
  for (const Case& c : cases) {
    h.Decoder.HandleShiftBlock(c.high, c.low);
    EXPECT_EQ(h.State.ShiftRaw, c.raw);
    EXPECT_EQ(h.State.ShiftMicros, c.micros);
  }
  // The two escaped bytes are the micro sign in UTF-8.
  EXPECT_EQ(BlockDecoder::ShiftText(312), "312 \xC2\xB5sec");

  h.State.ShiftCapturePending = true;
  // Each block has its own low byte, which shows that the pair kept is that of the 26th block and
  // not of the first one after the request.
  for (int i = 1; i <= 26; ++i) h.Decoder.HandleShiftBlock(0, static_cast<uint8_t>(i));
  EXPECT_FALSE(h.State.ShiftCapturePending);
  EXPECT_EQ(h.State.SavedShift, (std::array<uint8_t, 2>{0, 26}));
}

}  // namespace
}  // namespace kuvo::stream
