// Framing of the byte stream into blocks, the record buffer, and STOP inside a block.
#include "stream/stream_reader.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace kuvo::stream {
namespace {

using testing::Append;
using testing::Bytes;
using testing::Harness;

// Payload bytes count up from 1, so for the lengths used here they stay below 0x80 and cannot be
// taken for a lead byte.
std::vector<uint8_t> DataBlock(int payload, uint8_t lead = 0x80) {
  std::vector<uint8_t> b{lead};
  for (int i = 0; i < payload; ++i) b.push_back(static_cast<uint8_t>(i + 1));
  return b;
}

// Parts are laid end to end with nothing between them, so the first byte of one part is what ends
// an open block in the part before it.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(StreamReaderTest, DropsBytesBeforeTheFirstLeadAndWaitsForOneMoreByte) {
  Harness h(3, 100, true);
  h.Feed(Bytes({0x11, 0x22, 0x80}));
  EXPECT_TRUE(h.Reader.Synchronised());
  EXPECT_TRUE(h.State.LeadPending);
  EXPECT_TRUE(h.Recorded().empty());  // the lead byte is handled only with a byte behind it
  h.Feed(Bytes({0x01}));
  EXPECT_EQ(h.Recorded(), Bytes({0x80, 0x01}));
}

// With 3 as the first harness argument a good block carries 12 payload bytes; with 1, as in other
// tests, it carries 4. An overlong block is closed at 13 bytes, one past the good length, so 20
// bytes still report 13.
TEST(StreamReaderTest, DataBlockLengths) {
  struct Case {
    int payload;
    bool leadFollows;
    int32_t good, bad;
    const char* error;
  } cases[] = {
      {12, true, 1, 0, ""},
      {11, true, 0, 1, ";0;11 Bytes"},
      {13, false, 0, 1, ";0;13 Bytes"},  // ends at 13 bytes without a lead byte
      {20, true, 0, 1, ";0;13 Bytes"},   // and the 14th and later bytes are stray
  };
  for (const Case& c : cases) {
    Harness h(3, 100, true);
    auto bytes = DataBlock(c.payload);
    if (c.leadFollows) bytes.push_back(0x80);
    // A lead is recorded only once another byte follows it, so without this byte the closing 0x80
    // would be missing from the recording compared below.
    bytes.push_back(0x01);
    h.Feed(bytes);
    EXPECT_EQ(h.State.GoodBlocks, c.good) << c.payload;
    EXPECT_EQ(h.State.BadBlocks, c.bad) << c.payload;
    if (c.bad) {
      EXPECT_EQ(h.State.ErrorLine, c.error);
    }
    // Every byte after the first lead is recorded, each once, in order.
    EXPECT_EQ(h.Recorded(), bytes) << c.payload;
  }
}

TEST(StreamReaderTest, SecondMarkBlockIsADataBlock) {
  Harness h(1, 100);
  h.State.GpsSecond = 10;
  // Each block is closed by the lead of the next one, and the lone 0x80 closes the third. All
  // three count as good, whether their lead is 0x90, 0x9F or 0x80.
  h.Feed(Join({DataBlock(4, 0x90), DataBlock(4, 0x9F), DataBlock(4), Bytes({0x80})}));
  EXPECT_EQ(h.State.GoodBlocks, 3);
  EXPECT_EQ(h.State.SecondMarks[0], 1);
  EXPECT_EQ(h.State.SecondMarks[1], 0);
  EXPECT_EQ(h.State.MarkSecond, 10);
}

TEST(StreamReaderTest, RecordsDataThenGpsWithEachLeadOnce) {
  Harness h(3, 100, true);
  std::vector<uint8_t> gps{0xA0};
  Append(gps, kGpsTemplateText);
  auto bytes = Join({DataBlock(12), gps, Bytes({0xB0, 0x01, 0x00, 0x80})});
  h.Feed(bytes);
  // After the fixed-length shift block the next lead byte is read, and recorded, at once.
  EXPECT_EQ(h.Recorded(), bytes);
  EXPECT_EQ(h.State.GpsText, kGpsTemplateText);
  // The two shift bytes join as seven-bit halves: 0x01 * 128 + 0x00 = 128.
  EXPECT_EQ(h.State.ShiftRaw, 128);
  EXPECT_EQ(h.State.BlocksSinceGps, 1);
}

TEST(StreamReaderTest, GpsBlockWhileNotRecordingTakesSeventyCharacters) {
  Harness h(3, 100, false);
  std::vector<uint8_t> bytes{0xA0};
  Append(bytes, kGpsTemplateText);
  // These 71 bytes are the lead plus 70 characters, which is not yet enough to finish the block.
  h.Feed(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 71));
  EXPECT_TRUE(h.Events.Log.empty() || h.Events.Log.back() == "lead");  // waits for a 71st byte
  h.Feed(std::vector<uint8_t>(bytes.begin() + 71, bytes.end()));
  EXPECT_EQ(h.State.GpsText, kGpsTemplateText.substr(0, 70));
  EXPECT_TRUE(h.State.GpsTimeSeen);
}

TEST(StreamReaderTest, GpsBlockCutShortKeepsTheLeadAsLastCharacter) {
  Harness h(3, 100, true);
  std::vector<uint8_t> bytes{0xA0};
  Append(bytes, kGpsTemplateText.substr(0, 30));
  bytes.push_back(0x80);
  bytes.push_back(0x01);
  h.Feed(bytes);
  // 30 characters plus the 0x80 that cut the block short make 31, yet that 0x80 appears only once
  // in the recording.
  EXPECT_EQ(h.State.GpsText.size(), 31u);
  EXPECT_EQ(static_cast<uint8_t>(h.State.GpsText.back()), 0x80);
  EXPECT_TRUE(h.State.GpsErrorSeen);
  EXPECT_EQ(h.Recorded(), bytes);
}

TEST(StreamReaderTest, HeaderBlocksAreTakenWholeAndNeverRecorded) {
  Harness h(3, 100, true);
  std::vector<uint8_t> header{0xF0};
  Append(header, std::string(512, 'H'));
  h.Feed(Join({DataBlock(12), header, Bytes({0x05, 0x80, 0x01})}));
  EXPECT_EQ(h.State.HeaderLength(), 512);
  // The 513th byte is a stray byte and is recorded; the header is not.
  EXPECT_EQ(h.Recorded(), Join({DataBlock(12), Bytes({0x05, 0x80, 0x01})}));
}

TEST(StreamReaderTest, HeaderHoldStopsDecodingUntilReleased) {
  Harness h(3, 100);
  h.Events.HoldOnHeader = true;
  std::vector<uint8_t> bytes{0xF0};
  Append(bytes, "CH_NUM=1;");
  auto rest = Join({DataBlock(12), Bytes({0x80})});
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  size_t taken = h.Reader.Feed(bytes);
  // One lead, nine header characters and the next lead make 11. The caller has to feed the
  // remainder again after the release.
  EXPECT_EQ(taken, 11u);  // up to and including the lead byte that ended the header
  EXPECT_TRUE(h.Reader.Held());
  EXPECT_EQ(h.State.HeaderBytes, "CH_NUM=1;");
  EXPECT_EQ(h.State.GoodBlocks, 0);
  h.Reader.ReleaseHold();
  // The span starts behind the 0x80 already taken, so the block counts as good only because the
  // reader keeps that lead across the hold.
  h.Reader.Feed(std::span(bytes).subspan(taken));
  EXPECT_EQ(h.State.GoodBlocks, 1);
}

TEST(StreamReaderTest, BootLinesAreCutAndNeverRecorded) {
  Harness h(3, 100, true);
  std::vector<uint8_t> bytes{0xF8};
  std::string longLine = "\n" + std::string(298, 'x') + "\r";  // 300 characters
  Append(bytes, longLine);
  bytes.push_back(0xF8);
  Append(bytes, "\nok\r");
  bytes.push_back(0xF8);
  Append(bytes, "ab");
  auto tail = Join({DataBlock(12), Bytes({0x80})});
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  h.Feed(bytes);
  // The 300-character line arrives in two pieces, split at index 256. The first yields 252
  // characters and the second 43, so three of the 298 x's are expected in neither. The
  // unterminated "ab" gives an empty line before the boot text ends.
  std::vector<std::string> expected = {
      "lead", "boot", "line " + longLine.substr(1, 252),
      "line " + longLine.substr(256, 43), "line ok", "line ", "boot end"};
  EXPECT_EQ(h.Events.Log, expected);
  // The closing 0x80 has no byte behind it, so it is not in the recording.
  EXPECT_EQ(h.Recorded(), DataBlock(12));
}

TEST(StreamReaderTest, StopInsideABlockAbandonsIt) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t good;
  } cases[] = {
      {Join({DataBlock(12), Bytes({0x80, 0x01, 0x02})}), 1},  // the second block is cut off
      {Join({DataBlock(12), Bytes({0xB0, 0x01})}), 1},        // a shift byte short
  };
  for (const Case& c : cases) {
    Harness h(3, 100, true);
    h.Feed(c.bytes);
    h.Reader.Stop();
    EXPECT_EQ(h.State.GoodBlocks, c.good);
    // The unfinished block counts as neither good nor bad; the one good block was already closed
    // by the lead that followed it.
    EXPECT_EQ(h.State.BadBlocks, 0);
    EXPECT_TRUE(h.State.StopRequested);
  }

  Harness h(3, 100, true);
  std::vector<uint8_t> bytes{0xF0};
  // Set beforehand to show that a header still being collected at STOP does not replace the stored
  // one.
  h.State.HeaderBytes = "composed";
  Append(bytes, "MOLV_V=V9");
  h.Feed(bytes);
  h.Reader.Stop();
  EXPECT_EQ(h.State.HeaderBytes, "composed");
  EXPECT_TRUE(h.Recorded().empty());
  EXPECT_EQ(h.Reader.Feed(Bytes({0x80, 0x01})), 0u);  // nothing is read after STOP
}

TEST(StreamReaderTest, UnknownLeadsAndStrayBytesAreRecordedAndSkipped) {
  Harness h(1, 100, true);
  auto bytes = Join({Bytes({0xC3, 0x01, 0x02}), DataBlock(4), Bytes({0x80})});
  h.Feed(bytes);
  EXPECT_EQ(h.State.GoodBlocks, 1);
  // The last 0x80 closes the data block but is still waiting for a following byte, so it is left
  // out of the expected recording.
  bytes.pop_back();
  EXPECT_EQ(h.Recorded(), bytes);
}

}  // namespace
}  // namespace kuvo::stream
