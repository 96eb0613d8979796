// Reading recordings back: what the reader finds in small recordings and captures, what it
// refuses and why, and the header values and GPS messages the timing rests on.
#include "archive/recording_reader.h"

#include <gtest/gtest.h>

#include "archive/gps_message.h"
#include "sim/simulator.h"
#include "stream/gps_time.h"

namespace kuvo::archive {
namespace {

// Collects what the reader reports as counters and copies, so that a test can feed a whole
// recording and compare totals afterwards. A null samples pointer is what tells a bad block from a
// good one.
struct Found : RecordingEvents {
  void Parameters(const RecordingParameters& p) override { Params.push_back(p); }
  void DataBlock(const int32_t* samples, bool mark) override {
    (samples ? Good : Bad) += 1;
    // A mark counts on good and bad blocks alike; adding the bool adds 0 or 1.
    Marks += mark;
  }
  void Gps(const GpsBlock& b) override { Times += b.Time.has_value(); }
  // Copied, so that the text outlives the call whatever buffer the view points into.
  void EndBlock(std::string_view text) override { End = std::string(text); }
  void Skipped(uint8_t) override { ++SkippedBytes; }
  std::vector<RecordingParameters> Params;
  int Good = 0, Bad = 0, Marks = 0, Times = 0, SkippedBytes = 0;
  // Stays unset until an end block is reported, which tells a recording without one from one whose
  // end block is empty.
  std::optional<std::string> End;
};

// A lead byte, 0x90 when marked and 0x80 otherwise, then 4 payload bytes per channel. A length of
// 0 or more overrides the payload size: Block(1) is 5 bytes in all, Block(1, false, 3) is 4 and so
// one short.
std::string Block(int channels, bool mark = false, int length = -1) {
  std::string b(1, mark ? '\x90' : '\x80');
  b.append(length < 0 ? 4 * channels : length, '\x01');
  return b;
}

// Adds only the lead byte 0xF0. Nothing closes the block here: the caller lets another block
// follow or appends 0xEF.
std::string Header(const std::string& fields) {
  return "\xF0" + fields;
}

const std::string kHeader = Header(
    "MOLV_V=V2.1k;DEV_NO=017;E_NAME=HARZ;P_AMPL=16;CH_NUM=1;S_RATE=50;"
    "S_TIME=12:00:00;S_DATE=26/12/15");
// The lead byte has a literal of its own because a hex escape takes in every hex digit after it:
// written together, the E of E_TIME would become part of the number.
const std::string kEnd =
    "\xE0" + std::string("E_TIME=12:00:01;E_DATE=26/12/15;D_VOLT=0;E_VOLT=0;DUMMY") + "\xEF";

// Capture holds the settings given from outside for a raw capture; {} gives none. Good is checked
// for refused inputs too, since blocks ahead of the refusal may already have been delivered.
struct Case {
  const char* Name;
  std::string Bytes;
  CaptureParameters Capture;
  const char* Failure;  // a part of the reason, or "" when it is read whole
  int Good;
};

TEST(RecordingReaderTest, ReadsWhatItCanAndSaysWhyNot) {
  // Three good blocks out of four: the third has 3 payload bytes where 4 are due. The counts below
  // build on this 3.
  const std::string blocks = Block(1, true) + Block(1) + Block(1, false, 3) + Block(1);
  // A last block cut to 3 bytes leaves the count at 3, one more whole block makes it 4. A header
  // repeating the settings changes nothing, while one that switches to 3 channels ends the
  // reading: the 3 blocks before it stay delivered, the 2 after it are not.
  const Case cases[] = {
      {"data file", kHeader + blocks + kEnd, {}, "", 3},
      {"cut short", kHeader + blocks, {}, "", 3},  // the last block whole to its length
      {"cut inside its last block", kHeader + blocks + Block(1).substr(0, 3), {}, "", 3},
      {"raw capture with its parameters", blocks + Block(1), {1, 50, {}}, "", 4},
      {"raw capture without them",
       blocks + Block(1),
       {},
       "no header block before the first data block",
       0},
      {"text", "This is not a recording.\n", {}, "not a KUVO recording", 0},
      {"cut inside its header", kHeader.substr(0, 40), {}, "cut short inside its header block", 0},
      {"header only", kHeader + "\xEF", {}, "holds no data block", 0},
      {"two channels",
       Header("CH_NUM=2;S_RATE=50;") + Block(2, true) + Block(2),
       {},
       "unknown channel count CH_NUM=2",
       0},
      {"odd rate",
       Header("CH_NUM=1;S_RATE=250;") + blocks,
       {},
       "unknown sample rate S_RATE=250",
       0},
      {"no rate", Header("CH_NUM=1;P_AMPL=4;") + blocks, {}, "names no sample rate", 0},
      {"a changed header",
       kHeader + blocks + Header("CH_NUM=3;S_RATE=50;") + Block(3, true) + Block(3),
       {},
       "changes the recording from 1 channel at 50 sps, gain 16 to 3 channels",
       3},
      {"the same header again", kHeader + blocks + kHeader + Block(1) + kEnd, {}, "", 4},
      // Noise that begins with a header's lead byte names no settings: left out, read on.
      {"a header block that is noise",
       kHeader + blocks + Header("x=3;\x1f\x02") + Block(1) + kEnd,
       {},
       "",
       4},
  };
  for (const Case& c : cases) {
    Found found;
    RecordingReader reader(found, c.Capture);
    reader.Feed(std::span(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size()));
    // Only the end of input shows that a last block or header will not be continued, so the
    // cut-short cases depend on this call.
    reader.Finish();
    // An empty string is found in any text, so this check alone would accept a failure where none
    // is expected. The next one closes that gap: both must be empty or neither.
    EXPECT_NE(reader.Failure().find(c.Failure), std::string::npos)
        << c.Name << ": " << reader.Failure();
    EXPECT_EQ(reader.Failure().empty(), std::string(c.Failure).empty())
        << c.Name << ": " << reader.Failure();
    EXPECT_EQ(found.Good, c.Good) << c.Name;
  }
}

// Data blocks follow the first 0xE0, so its lead byte and the 6 letters of E_TIME make the 7
// skipped bytes. The text reported for the real end block leaves out its lead byte and the closing
// 0xEF.
TEST(RecordingReaderTest, TheEndBlockOnlyAtTheEnd) {
  Found found;
  RecordingReader reader(found);
  const std::string bytes =
      kHeader + Block(1, true) + "\xE0" + "E_TIME" + Block(1) + Block(1) + kEnd;
  reader.Feed(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  reader.Finish();
  ASSERT_TRUE(found.End);
  EXPECT_EQ(*found.End, "E_TIME=12:00:01;E_DATE=26/12/15;D_VOLT=0;E_VOLT=0;DUMMY");
  EXPECT_EQ(found.SkippedBytes, 7);  // the end block in the middle is stream junk
  ASSERT_EQ(found.Params.size(), 1u);
  EXPECT_EQ(found.Params[0].DeviceNo, "017");
  EXPECT_EQ(found.Params[0].Gain, 16);
}

// Start time and position stand or fall separately: 29 February exists in 2028, so that start
// holds although latitude 95 is beyond 90 and voids the position. 2026 has no such day. The
// all-elevens date is a possible calendar time and still must give no start. Either order of
// S_TIME and S_DATE is read.
TEST(RecordingReaderTest, HeaderStartTimeAndPosition) {
  struct {
    const char* Header;
    std::optional<Micros> Start;
    std::optional<Position> Where;
  } cases[] = {
      {"S_TIME=12:34:56;S_DATE=26/12/15;GPS_PO=>SIP+52-013+0000",
       FromCalendar({2026, 12, 15, 12, 34, 56}), Position{52, -13}},
      {"S_TIME=00:00:00;S_DATE=00/00/00;GPS_PO=N/A", std::nullopt, std::nullopt},
      {"S_TIME=11:11:00;S_DATE=11/11/11;D_VOLT=0", std::nullopt, std::nullopt},
      {"S_TIME=24:00:00;S_DATE=26/02/29", std::nullopt, std::nullopt},
      {"S_DATE=28/02/29;S_TIME=23:59:59;GPS_PO=>SIP+95+013+0000",
       FromCalendar({2028, 2, 29, 23, 59, 59}), std::nullopt},
  };
  for (const auto& c : cases) {
    const HeaderFields h(c.Header);
    EXPECT_EQ(h.StartTime(), c.Start) << c.Header;
    EXPECT_EQ(h.StartPosition().has_value(), c.Where.has_value()) << c.Header;
    // A failed EXPECT does not stop the test, so both optionals are tested before they are
    // dereferenced.
    if (c.Where && h.StartPosition()) {
      EXPECT_EQ(h.StartPosition()->Latitude, c.Where->Latitude);
      EXPECT_EQ(h.StartPosition()->Longitude, c.Where->Longitude);
    }
  }
}

TEST(RecordingReaderTest, OnlyAWholeTimeMessageWithItsChecksumDates) {
  sim::SimOptions o;
  const std::string good = sim::GpsBlockText(o, 1'798'761'598, false);  // 2026-12-31 23:59:58
  const GpsBlock block = ReadGpsBlock(good);
  ASSERT_TRUE(block.Time);
  EXPECT_EQ(block.Time->Time, FromCalendar({2026, 12, 31, 23, 59, 58}).value());
  EXPECT_EQ(block.Time->Satellites, 7);
  ASSERT_TRUE(block.Fix);
  EXPECT_DOUBLE_EQ(block.Fix->Latitude, 48.0735);

  std::string wrongSum = good;
  // Picks a digit that surely differs: the minute 59 becomes 50, still a possible time, so only
  // the checksum can expose it.
  wrongSum[46] = wrongSum[46] == '0' ? '1' : '0';  // a minute digit, checksum kept
  std::string noDate = good;
  noDate.replace(52, 4, "0000");  // what back-dating over New Year wrote
  const std::string template_(stream::kGpsTemplateText);
  // The 60-character cut ends ahead of the checksum, which stands at 73 and 74.
  for (const std::string& text : {wrongSum, noDate, good.substr(0, 60), template_}) {
    EXPECT_FALSE(ReadGpsBlock(text).Time) << text;
  }
  EXPECT_TRUE(ReadGpsBlock(template_).Placeholder);
  EXPECT_FALSE(ReadGpsBlock(good.substr(0, 60)).Complete);
}

TEST(RecordingReaderTest, TheTimeMessageTellsALeapSecondAndThePvMessageTheTemperature) {
  sim::SimOptions o;
  o.Temperature = -4.5;
  std::string leap = sim::GpsBlockText(o, 1'798'761'599, false);  // 23:59:59, made 23:59:60
  // The seconds stand at 47 and 48. They must change before the checksum is computed, which covers
  // the 34 characters from 39 to 72.
  leap.replace(47, 2, "60");
  leap.replace(73, 2, stream::TaipChecksum(leap.substr(39, 34)));
  const GpsBlock block = ReadGpsBlock(leap);
  ASSERT_TRUE(block.Time);
  // 23:59:60 has no calendar time of its own and is given as 00:00:00 of the next day; the flag
  // alone tells it from the real midnight.
  EXPECT_TRUE(block.Time->LeapSecond);
  EXPECT_EQ(block.Time->Time, FromCalendar({2027, 1, 1, 0, 0, 0}).value());

  // The temperature form carries it where the GPS time of day stands: no time of day then.
  const GpsBlock warm = ReadGpsBlock(sim::GpsBlockText(o, 1'798'761'599, true));
  // Counted in tenths of a degree: -4.5 becomes -45.
  EXPECT_EQ(warm.Temperature, -45);
  EXPECT_FALSE(warm.GpsTimeOfDay);
  EXPECT_FALSE(ReadGpsBlock(sim::GpsBlockText(o, 1'798'761'599, false)).Temperature);
}

}  // namespace
}  // namespace kuvo::archive

namespace kuvo::archive {
namespace {

// A simulated recording of 4 s, its header (when given) saying what it likes.
std::string Simulated(int32_t channels, int32_t rate, const std::string& header) {
  sim::SimOptions o;
  o.ChannelCount = channels;
  o.SampleRate = rate;
  const std::vector<uint8_t> bytes = sim::Simulator(o).Generate(4);
  // The header text goes in front unchecked against the stream, so a case can make the two
  // disagree.
  return (header.empty() ? "" : Header(header)) + std::string(bytes.begin(), bytes.end());
}

// The stream outranks the header, whose differing but known values cost only a warning. Settings
// given from outside that contradict the stream are refused, and so is a header value that is not
// known at all.
TEST(RecordingReaderTest, TheStreamDecidesItsChannelsAndRate) {
  struct StreamCase {
    const char* Name;
    std::string Bytes;
    CaptureParameters Capture;
    const char* Failure;  // a part of the reason, or ""
    const char* Warning;  // a part of the one warning, or ""
  };
  // Channels come first in the capture settings, then the rate: {{}, 800, {}} gives a rate and
  // leaves the channel count open.
  const StreamCase cases[] = {
      {"capture, nothing given",
       Simulated(3, 800, ""),
       {},
       "",
       "no header block: 800 sps, 3 channels, from the stream"},
      {"capture, what it is given", Simulated(3, 800, ""), {3, 800, {}}, "", ""},
      {"capture, another rate given",
       Simulated(3, 100, ""),
       {3, 200, {}},
       "--rate 200 contradicts the recording: its stream is 100 sps, 3 channels",
       ""},
      {"capture, another channel count given",
       Simulated(3, 100, ""),
       {1, 100, {}},
       "--channels 1 contradicts the recording: its stream is 100 sps, 3 channels",
       ""},
      {"data file, --rate against it",
       Simulated(1, 50, "DEV_NO=017;CH_NUM=1;S_RATE=50;"),
       {{}, 800, {}},
       "--rate 800 contradicts the recording",
       ""},
      {"header with another rate",
       Simulated(3, 800, "DEV_NO=017;CH_NUM=3;S_RATE=100;"),
       {},
       "",
       "its header says CH_NUM=3, S_RATE=100, but its stream is 800 sps, 3 channels: read as the "
       "stream is"},
      {"header with another channel count",
       Simulated(3, 50, "DEV_NO=017;CH_NUM=1;S_RATE=50;"),
       {},
       "",
       "its header says CH_NUM=1"},
      {"header with a value no recorder has",
       Simulated(3, 50, "DEV_NO=017;CH_NUM=3;S_RATE=99;"),
       {},
       "unknown sample rate S_RATE=99",
       ""},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Found found;
    RecordingReader reader(found, c.Capture);
    reader.Feed(std::span(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size()));
    reader.Finish();
    EXPECT_NE(reader.Failure().find(c.Failure), std::string::npos) << reader.Failure();
    // The checks further down hold for accepted input only.
    if (*c.Failure != '\0') {
      EXPECT_EQ(found.Good, 0);  // nothing read before the refusal
      continue;
    }
    EXPECT_TRUE(reader.Failure().empty()) << reader.Failure();
    ASSERT_EQ(found.Params.size(), 1u);
    EXPECT_EQ(found.Bad, 0);  // every block read with the stream's own length
    // An ASSERT, because the next check indexes the first warning.
    ASSERT_EQ(reader.Warnings().size(), *c.Warning == '\0' ? 0u : 1u);
    if (*c.Warning != '\0') {
      EXPECT_NE(reader.Warnings()[0].find(c.Warning), std::string::npos) << reader.Warnings()[0];
    }
  }
}

}  // namespace
}  // namespace kuvo::archive
