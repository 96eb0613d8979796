// Input that cannot be, refused with its reason by kuvo psd, qc and plot: records whose sample
// rate no recorder has (0 among them), sensitivities no sensor has, more streams than the memory
// limit allows, an inventory that is no StationXML; nothing written is exit status 1.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "tests/archive/recording_fixture.h"

namespace kuvo::quality {
namespace {

using namespace archive::testing;

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ("bad." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A minute at 50 sps, its miniSEED: records of 512 bytes.
    sim::SimOptions o = Sim(1, 50, "2026-12-15T12:00:00", 4);
    o.Header = true;
    WriteCapture(o, 60, dir / "a.017");
    EXPECT_EQ(Kuvo(dir, "mseed a.017 --out ms").Status, 0);
    records = ReadText(dir / "ms" / "XX.K017..SHZ.a.017.mseed");
    EXPECT_EQ(records.size() % 512, 0u);
  }
  fs::path dir;
  std::string records;
};

TEST_F(BadInputTest, RecordsWithARateNoRecorderHasAreLeftOutWithTheReason) {
  // The sample rate factor and multiplier (bytes 32 to 35) of every record set to 0.
  std::string zero = records;
  for (size_t at = 0; at < zero.size(); at += 512) std::memset(&zero[at + 32], 0, 4);
  std::ofstream(dir / "zero.mseed", std::ios::binary) << zero;
  for (const char* command : {"psd", "qc", "plot"}) {
    const CommandResult r =
        Kuvo(dir, std::string(command) + " zero.mseed" +
                      (std::string(command) == "plot" ? " --out zero.png" : ""));
    EXPECT_EQ(r.Status, 1) << command;
    EXPECT_NE(r.Err.find("records with a sample rate no recorder has"), std::string::npos)
        << command << ": " << r.Err;
    EXPECT_EQ(r.Out, "") << command;
  }
  EXPECT_FALSE(fs::exists(dir / "zero.png"));
  // Beside good records, the good ones are read.
  std::ofstream(dir / "mixed.mseed", std::ios::binary) << zero.substr(0, 512) << records;
  const CommandResult mixed = Kuvo(dir, "qc mixed.mseed");
  EXPECT_EQ(mixed.Status, 0) << mixed.Err;
  EXPECT_NE(mixed.Out.find("XX.K017..SHZ,2026-12-15,3000,"), std::string::npos) << mixed.Out;
  EXPECT_NE(mixed.Err.find("1 record with a sample rate no recorder has"), std::string::npos);
}

TEST_F(BadInputTest, ARecordThatCountsMoreSamplesThanItHoldsIsLeftOutWithTheReason) {
  // The first record's sample count (bytes 30 and 31) set to 65535.
  std::string counted = records;
  counted[30] = counted[31] = '\xff';
  std::ofstream(dir / "count.mseed", std::ios::binary) << counted;
  const CommandResult r = Kuvo(dir, "qc count.mseed");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Err.find("1 record whose data do not hold the samples their header counts left out"),
            std::string::npos)
      << r.Err;
}

TEST_F(BadInputTest, SensitivitiesNoSensorHasAndInventoriesThatAreNone) {
  std::ofstream(dir / "none.xml") << "<FDSNStationXML/>";
  struct Case {
    const char* Args;
    const char* Says;
  } const cases[] = {
      {"--sensor flat:1e308", "none a sensor can have"},
      {"--sensor flat:1e-320", "none a sensor can have"},
      {"--sensor geophone:4.5:0.7:1e12", "none a sensor can have"},
      {"--inventory none.xml", "--inventory none.xml: no FDSN StationXML document"},
      {"--inventory missing.xml", "--inventory missing.xml: no such file"},
      {"--inventory none.xml --sensor flat:28.8", "give --sensor or --inventory, not both"},
  };
  for (const char* command : {"psd", "qc"}) {
    for (const Case& c : cases) {
      const CommandResult r = Kuvo(dir, std::string(command) + " a.017 " + c.Args);
      EXPECT_EQ(r.Status, 2) << command << " " << c.Args;
      EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    }
  }
}

TEST_F(BadInputTest, MoreStreamsThanTheMemoryLimitAllowsAreRefused) {
  // The first record 300 times, each under a station code of its own.
  std::string many;
  for (int i = 0; i < 300; ++i) {
    std::string record = records.substr(0, 512);
    char code[6];
    std::snprintf(code, sizeof code, "S%04d", i);
    std::memcpy(&record[8], code, 5);
    many += record;
  }
  std::ofstream(dir / "many.mseed", std::ios::binary) << many;
  for (const char* command : {"psd", "qc"}) {
    const CommandResult r = Kuvo(dir, std::string(command) + " many.mseed --max-memory 16");
    EXPECT_EQ(r.Status, 1) << command;
    EXPECT_NE(r.Err.find("one channel more than the memory limit allows"), std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("of the 16 MB"), std::string::npos) << r.Err;
  }
  // Within the default limit all are taken.
  const CommandResult all = Kuvo(dir, "qc many.mseed");
  EXPECT_EQ(all.Status, 0) << all.Err;
  EXPECT_NE(all.Out.find("XX.S0299..SHZ"), std::string::npos);
}

}  // namespace
}  // namespace kuvo::quality
