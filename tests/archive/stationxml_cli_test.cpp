// kuvo stationxml: documents that the FDSN StationXML 1.2 schema accepts (checked with
// xmllint), with the codes, times, position and response of the streams kuvo mseed writes.
#include <gtest/gtest.h>

#include <regex>

#include "recording_fixture.h"

namespace kuvo::archive {
namespace {

using namespace testing;

const fs::path kSchema = fs::path(KUVO_SCHEMA_DIR) / "fdsn-station-1.2.xsd";

class StationXmlCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kSchema)) GTEST_SKIP() << "no StationXML schema at " << kSchema;
    dir =
        fs::path(::testing::TempDir()) /
        ("archive." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // A recording of the simulated recorder, recorded as the viewer records it.
  std::string Record(const char* start, int32_t seconds, const std::string& name, bool gps = true) {
    sim::SimOptions o;
    o.ChannelCount = 3;
    o.SampleRate = 100;
    o.Header = gps;
    o.GpsLockAfter = gps ? 0 : 1000;
    std::sscanf(start, "%d-%d-%dT%d:%d:%d", &o.Year, &o.Month, &o.Day, &o.Hour, &o.Minute,
                &o.Second);
    WriteCapture(o, seconds, dir / "capture.bin");
    const CommandResult r = Kuvo(dir,
                                 "decode capture.bin --save-stream --json --no-ext-header "
                                 "--start-clock 2026-05-01T10:00:00");
    const size_t at = r.Out.find("\"data_file\": \"");
    EXPECT_NE(at, std::string::npos) << r.Out << r.Err;
    const std::string file = r.Out.substr(at + 14, r.Out.find('"', at + 14) - at - 14);
    fs::rename(dir / file, dir / name);
    return name;
  }
  // Writes the document and has xmllint validate it against the schema.
  std::string Valid(const std::string& args) {
    const CommandResult r = Kuvo(dir, "stationxml " + args + " --out station.xml");
    EXPECT_EQ(r.Status, 0) << r.Err;
    const std::string command = "xmllint --noout --schema '" + kSchema.string() + "' '" +
                                (dir / "station.xml").string() + "' 2>'" +
                                (dir / "xmllint.txt").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(dir / "xmllint.txt");
    return ReadText(dir / "station.xml");
  }
  fs::path dir;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(StationXmlCliTest, ChannelsResponseAndPositionOfTheRecordings) {
  Record("2026-12-15T12:00:00", 3, "a.017");
  Record("2026-12-15T13:00:00", 2, "b.017");
  const std::string xml = Valid("a.017 b.017 --sensor-sensitivity 28.8 --sensor-units M/S");
  // One station, its three channels and two health channels, one epoch each over both files.
  EXPECT_EQ(Count(xml, "<Station code=\"K017\""), 1u);
  for (const char* channel : {"EHZ", "EHN", "EHE", "LCE", "GNS"}) {
    EXPECT_EQ(Count(xml, std::string("<Channel code=\"") + channel +
                             "\" startDate=\"2026-12-15T12:00:00.000000Z\" "
                             "endDate=\"2026-12-15T13:00:01.990000Z\""),
              1u)
        << channel;
  }
  // Gain 16: 16 / 2.4414e-7 counts per volt, times the sensor's 28.8 V per m/s.
  EXPECT_EQ(Count(xml, "<Value>1887441632</Value>"), 3u);
  EXPECT_EQ(Count(xml, "<Value>65536167.77</Value>"), 3u);
  EXPECT_EQ(Count(xml, "<Value>28.8</Value>"), 3u);
  EXPECT_NE(xml.find("<Name>M/S</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<Latitude>48.0735</Latitude>"), std::string::npos);
  EXPECT_NE(xml.find("<Longitude>11.3456</Longitude>"), std::string::npos);
  EXPECT_NE(xml.find("<Azimuth>90</Azimuth>"), std::string::npos);
  EXPECT_NE(xml.find("<Dip>-90</Dip>"), std::string::npos);
}

TEST_F(StationXmlCliTest, WithoutSensorOrPositionTheDocumentStillValidates) {
  Record("2026-05-01T10:00:00", 2, "n.000", false);
  const std::string xml = Valid("n.000 --network ab --station Hut1 --location 00 --components Z12");
  EXPECT_NE(xml.find("<Network code=\"AB\">"), std::string::npos);
  EXPECT_NE(xml.find("<Station code=\"HUT1\""), std::string::npos);
  EXPECT_NE(xml.find("<Channel code=\"EH1\""), std::string::npos);
  EXPECT_NE(xml.find("locationCode=\"00\""), std::string::npos);
  EXPECT_NE(xml.find("<Name>V</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<Latitude>0</Latitude>"), std::string::npos);
  EXPECT_NE(Kuvo(dir, "stationxml n.000").Err.find("no position"), std::string::npos);
}

}  // namespace
}  // namespace kuvo::archive
