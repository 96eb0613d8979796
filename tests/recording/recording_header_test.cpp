// Composing the recording header from the screen's settings or from "config.txt".
#include "recording/recording_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "stream/received_header.h"

namespace kuvo::recording {
namespace {

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(KUVO_TEST_DATA_DIR) + "/recording/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void WriteConfig(const std::string& text) {
    std::ofstream(dir / kConfigFileName, std::ios::binary) << text;
  }
  std::filesystem::path dir;
  stream::StreamState s;
  RecordingHeader header;
};

TEST_F(HeaderTest, DefaultHeaderTakesTheScreenSettings) {
  struct Case {
    int32_t channels, gain, rate;
    const char* golden;
    size_t length;
  } cases[] = {{3, 16, 100, "default_3ch_gain16_100sps.hdr", 257},
               {1, 2, 50, "default_1ch_gain2_50sps.hdr", 255},
               {3, 1, 800, "default_3ch_gain1_800sps.hdr", 256}};
  for (const Case& c : cases) {
    s.ChannelCount = c.channels, s.Gain = c.gain, s.SampleRate = c.rate;
    s.UseExtHeader = false;
    EXPECT_TRUE(header.BuildRecordingHeader(s, dir).StatusText.empty());
    EXPECT_EQ(s.HeaderBytes, Golden(c.golden));
    EXPECT_EQ(s.HeaderBytes.size(), c.length);
    EXPECT_EQ(header.HeaderText(), s.HeaderBytes);
    EXPECT_FALSE(s.ExtHeaderLoaded);
  }
}

TEST_F(HeaderTest, ConfigFileSetsTheRunAndTheHeaderInKeyOrder) {
  std::string config = Golden("config_200sps_1ch.txt");
  WriteConfig(config);
  EXPECT_TRUE(header.BuildRecordingHeader(s, dir).StatusText.empty());
  EXPECT_TRUE(s.ExtHeaderLoaded);
  EXPECT_EQ(s.SampleRate, 200);
  EXPECT_EQ(s.Gain, 16);  // the last of two P_AMPL lines
  EXPECT_EQ(s.ChannelCount, 1);
  EXPECT_EQ(s.BlockLength(), 4);
  EXPECT_EQ(s.HeaderBytes, Golden("config_200sps_1ch.hdr"));

  // The same lines in another order, with LF line ends, give the same header.
  WriteConfig("P_AMPL=8\nCH_NUM=1\nC_MODE=1   high resolution\nP_AMPL=16\nS_RATE=200\n");
  header.BuildRecordingHeader(s, dir);
  EXPECT_EQ(s.HeaderBytes, Golden("config_200sps_1ch.hdr"));
}

TEST_F(HeaderTest, UnstarredStartPositionAndMissingKeys) {
  WriteConfig("*GPS_PO=>RPV0000\r\nGPS_PO=>RPV12345;*00<\r\nS_RATE=50\r\n");
  s.ChannelCount = 3, s.Gain = 4;
  header.BuildRecordingHeader(s, dir);
  EXPECT_NE(s.HeaderBytes.find("P_AMPL=0;CH_NUM=0;S_RATE=50;D_FILT=0;"), std::string::npos);
  EXPECT_NE(s.HeaderBytes.find(";GPS_PO=>RPV12345;*00<;S_TIME="), std::string::npos);
  EXPECT_EQ(s.Gain, 4);  // a missing line leaves the run's value; the header says 0
  EXPECT_EQ(s.ChannelCount, 3);
}

TEST_F(HeaderTest, HeaderAlwaysFitsAHeaderBlock) {
  // Whatever the file holds, the header is one block to a reader: at most 512 characters, none
  // from 0x80 (which would start a new block), its fixed beginning and end whole, and the rate
  // and channels it tells those the run goes with. What was left out is named.
  std::string repeated, manyKeys;
  for (int i = 0; i < 30; ++i) repeated += "D_FILT=" + std::string(40, 'a' + i % 26) + "\r\n";
  for (std::string_view key : HeaderKeys)
    manyKeys += std::string(key) + std::string(40, '7') + "\r\n";
  struct Case {
    std::string config;
    std::string field;  // a field the header holds
    const char* note;   // what the status names
  } cases[] = {
      {"GPS_PO=47\xB0N 8\xB0"
       "E\r\nS_RATE=200\r\nCH_NUM=1\r\n",
       ";GPS_PO=47N 8E;", "GPS_PO (non-ASCII)"},
      {repeated + "S_RATE=200\r\nCH_NUM=1\r\n", ";D_FILT=" + std::string(40, 'd') + ";",
       "D_FILT (repeated)"},
      {"S_RATE=200 " + std::string(600, 'x') + "\r\nCH_NUM=1\r\n", ";S_RATE=200;D_FILT=0;",
       "S_RATE (too long)"},
      {"S_RATE=200\r\nCH_NUM=1\r\nGPS_PO=" + std::string(600, 'p') + "\r\n",
       ";GPS_PO=N/A;S_TIME=", "GPS_PO (too long)"},
      // Short enough alone, too long with the keys the file lacks.
      {"S_RATE=200\r\nCH_NUM=1\r\nGPS_PO=" + std::string(330, 'p') + "\r\n",
       ";GPS_PO=N/A;S_TIME=", "GPS_PO (too long)"},
      {manyKeys + "S_RATE=200\r\nCH_NUM=1\r\n", ";S_RATE=200;", "D_FILT (too long)"},
  };
  for (const Case& c : cases) {
    s = stream::StreamState();
    WriteConfig(c.config);
    const HeaderProblem problem = header.BuildRecordingHeader(s, dir);
    const std::string& h = s.HeaderBytes;
    SCOPED_TRACE(c.note);
    EXPECT_TRUE(s.ExtHeaderLoaded);
    EXPECT_LE(h.size(), 512u);
    EXPECT_TRUE(std::all_of(h.begin(), h.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    EXPECT_TRUE(h.starts_with(HeaderPrefix));
    EXPECT_TRUE(h.ends_with(HeaderTrailer));
    EXPECT_NE(h.find(c.field), std::string::npos) << h;
    EXPECT_EQ(problem.What, HeaderProblem::Kind::kShortened);
    EXPECT_TRUE(problem.StatusText.starts_with(kExtHeaderShortenedText));
    EXPECT_NE(problem.StatusText.find(c.note), std::string::npos) << problem.StatusText;
    EXPECT_EQ(s.SampleRate, 200);
    EXPECT_EQ(s.ChannelCount, 1);
    const stream::ReceivedHeader read = stream::ReadReceivedHeader(h);
    EXPECT_EQ(read.SampleRate, 200);
    EXPECT_EQ(read.ChannelCount, 1);
  }

  // A header that fits is taken as it stands, repeated lines and all.
  WriteConfig("P_AMPL=8\r\nP_AMPL=16\r\nS_RATE=200\r\n");
  EXPECT_EQ(header.BuildRecordingHeader(s, dir).What, HeaderProblem::Kind::kNone);
  EXPECT_NE(s.HeaderBytes.find("P_AMPL=8;P_AMPL=16;"), std::string::npos);
}

TEST_F(HeaderTest, MissingOrImpossibleConfigFallsBackToTheScreen) {
  EXPECT_EQ(header.BuildRecordingHeader(s, dir).StatusText, kExtHeaderMissedText);
  EXPECT_EQ(header.BuildRecordingHeader(s, dir).What, HeaderProblem::Kind::kMissing);
  EXPECT_FALSE(s.ExtHeaderLoaded);
  EXPECT_EQ(s.HeaderBytes, Golden("default_3ch_gain16_100sps.hdr"));

  // Not a config file at all: binary, empty, text without a configuration line.
  const std::string binary("S_RATE=200\r\n\0\x01\xFF\xF0", 16);
  for (const std::string& config :
       {std::string("CH_NUM=5\r\n"), std::string("S_RATE=0\r\n"), std::string("S_RATE=abc\r\n"),
        std::string("S_RATE=100000\r\nCH_NUM=3\r\n"), binary, std::string(),
        std::string("hello\r\n*S_RATE=200\r\n")}) {
    WriteConfig(config);
    const HeaderProblem problem = header.BuildRecordingHeader(s, dir);
    EXPECT_EQ(problem.What, HeaderProblem::Kind::kRefused) << config;
    EXPECT_EQ(problem.StatusText, kExtHeaderRefusedText) << config;
    EXPECT_FALSE(s.ExtHeaderLoaded);
    EXPECT_EQ(s.ChannelCount, 3);
    EXPECT_EQ(s.SampleRate, 100);
    EXPECT_EQ(s.HeaderBytes, Golden("default_3ch_gain16_100sps.hdr"));
  }

  // A directory of that name is refused, not read.
  std::filesystem::remove(dir / kConfigFileName);
  std::filesystem::create_directory(dir / kConfigFileName);
  EXPECT_EQ(header.BuildRecordingHeader(s, dir).What, HeaderProblem::Kind::kRefused);
  EXPECT_FALSE(s.ExtHeaderLoaded);
}

}  // namespace
}  // namespace kuvo::recording
