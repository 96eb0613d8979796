// kuvo stationxml: documents that the FDSN StationXML 1.2 schema accepts (checked with
// xmllint), with the codes, times, position and response of the streams kuvo mseed writes.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>

#include "recording_fixture.h"

namespace kuvo::archive {
namespace {

using namespace testing;

// KUVO_SCHEMA_DIR must be defined by the build as a string; this file doesn't compile without it.
const fs::path kSchema = fs::path(KUVO_SCHEMA_DIR) / "fdsn-station-1.2.xsd";

// A test works in a folder of its own: it makes recordings there with Record, then has kuvo
// describe them through Valid or Refused, or calls Kuvo directly to look at the status and
// messages. File names in the arguments are relative to dir, so what one call leaves there is
// visible to the next.
class StationXmlCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping inside SetUp returns at once and keeps the test body from running, so dir stays
    // empty and no test fails merely because the schema is absent.
    if (!fs::exists(kSchema)) GTEST_SKIP() << "no StationXML schema at " << kSchema;
    // The test's name keeps tests that run at the same time out of each other's files, and
    // clearing the folder first keeps the leftovers of an earlier run from satisfying a check.
    dir =
        fs::path(::testing::TempDir()) /
        ("archive." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // A recording of the simulated recorder, recorded as the viewer records it.
  std::string Record(const char* start, int32_t seconds, const std::string& name, bool gps = true) {
    // Three channels at 100 sps, so a recording of 3 s has 300 samples per channel and its last
    // one lies at 2.99 s. The gps argument switches two settings together: without it there is
    // neither the header nor an early GPS lock.
    sim::SimOptions o = Sim(3, 100, start, 1);
    o.Header = gps;
    o.GpsLockAfter = gps ? 0 : 1000;
    return Record(o, seconds, name);
  }
  std::string Record(const sim::SimOptions& o, int32_t seconds, const std::string& name) {
    // Each call overwrites capture.bin, which is only the way to the data file.
    WriteCapture(o, seconds, dir / "capture.bin");
    // The start clock is the same for all recordings. Those from December are still expected at
    // their simulated times, so these must come from the stream; the recordings made without GPS
    // are simulated as starting at this very clock.
    const CommandResult r = Kuvo(dir,
                                 "decode capture.bin --save-stream --json --no-ext-header "
                                 "--start-clock 2026-05-01T10:00:00");
    // The key with its opening quote is 14 characters long, so the file name begins at at + 14 and
    // ends before the next quote. With the key at 100 and the closing quote at 130, substr takes
    // 16 characters from 114.
    const size_t at = r.Out.find("\"data_file\": \"");
    EXPECT_NE(at, std::string::npos) << r.Out << r.Err;
    const std::string file = r.Out.substr(at + 14, r.Out.find('"', at + 14) - at - 14);
    // The tests address recordings by the short names they chose, and several made in one test
    // need different ones.
    fs::rename(dir / file, dir / name);
    return name;
  }
  // Writes the document and has xmllint validate it against the schema.
  std::string Valid(const std::string& args) {
    // Each call replaces station.xml, so a test that compares two documents works on the returned
    // texts, not on the file. The checks are EXPECT because the ASSERT macros return without a
    // value and can't be used in a function that returns a string.
    const CommandResult r = Kuvo(dir, "stationxml " + args + " --out station.xml");
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The paths are quoted for the shell because the temporary folder may contain spaces. What
    // xmllint says goes to a file, to be shown only if validation fails.
    const std::string command = "xmllint --noout --schema '" + kSchema.string() + "' '" +
                                (dir / "station.xml").string() + "' 2>'" +
                                (dir / "xmllint.txt").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(dir / "xmllint.txt");
    return ReadText(dir / "station.xml");
  }
  // A command that must write no document; what it said.
  std::string Refused(const std::string& args) {
    // A document left by an earlier Valid in the same test would otherwise look like one written
    // by the refused command.
    fs::remove(dir / "station.xml");
    const CommandResult r = Kuvo(dir, "stationxml " + args + " --out station.xml");
    // Status 1 stands for inputs that can't be described; the tests of wrong option values expect
    // 2 and therefore call Kuvo themselves.
    EXPECT_EQ(r.Status, 1) << args;
    EXPECT_FALSE(fs::exists(dir / "station.xml")) << args;
    EXPECT_NE(r.Err.find("nothing written"), std::string::npos) << r.Err;
    return r.Err;
  }
  fs::path dir;
};

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa". The tags searched for here can't overlap themselves. Including the closing
// quote or tag in the text keeps a longer value from matching.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(StationXmlCliTest, ChannelsResponseAndPositionOfTheRecordings) {
  Record("2026-12-15T12:00:00", 3, "a.017");
  Record("2026-12-15T13:00:00", 2, "b.017");
  // A recording given twice is described once.
  const std::string xml = Valid("a.017 b.017 a.017 --sensor-sensitivity 28.8 --sensor-units M/S");
  // One station, its three channels and two health channels, one epoch each over both files.
  EXPECT_EQ(Count(xml, "<Station code=\"K017\""), 1u);
  EXPECT_EQ(Count(xml, "<Channel code="), 5u);
  EXPECT_NE(xml.find("<Description>experiment FIELDTEST</Description>"), std::string::npos);
  EXPECT_NE(xml.find("<Name>KUVO recorder 017</Name>"), std::string::npos);
  // The second file starts at 13:00:00 and holds 200 samples, the last at index 199, hence the end
  // at 13:00:01.99. The hour without data between the files doesn't split the epoch, since the
  // settings are the same.
  for (const char* channel : {"EHZ", "EHN", "EHE", "LCE", "GNS"}) {
    EXPECT_EQ(Count(xml, std::string("<Channel code=\"") + channel +
                             "\" startDate=\"2026-12-15T12:00:00.000000Z\" "
                             "endDate=\"2026-12-15T13:00:01.990000Z\""),
              1u)
        << channel;
  }
  // Gain 16: 16 x 2^24 / 4.096 V counts per volt, times the sensor's 28.8 V per m/s.
  EXPECT_EQ(Count(xml, "<Value>1887436800</Value>"), 3u);
  // 16 x 16777216 / 4.096 = 65536000 is the recorder's stage alone and 28.8 the sensor's; their
  // product 1887436800 is the overall sensitivity. Each of the three appears once per data
  // channel, so a count of 3 also shows that the health channels don't carry them.
  EXPECT_EQ(Count(xml, "<Value>65536000</Value>"), 3u);
  EXPECT_EQ(Count(xml, "<Value>28.8</Value>"), 3u);
  EXPECT_NE(xml.find("<Name>M/S</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<Latitude>48.0735</Latitude>"), std::string::npos);
  EXPECT_NE(xml.find("<Longitude>11.3456</Longitude>"), std::string::npos);
  // Azimuth counts clockwise from north, so 90 is the east component; dip counts downwards from
  // the horizontal, so -90 is a vertical component that is positive upwards.
  EXPECT_NE(xml.find("<Azimuth>90</Azimuth>"), std::string::npos);
  EXPECT_NE(xml.find("<Dip>-90</Dip>"), std::string::npos);
  // The state-of-health channels in their units: microseconds and satellites.
  EXPECT_EQ(Count(xml, "<Value>1000000</Value>"), 1u);
  EXPECT_EQ(Count(xml, "<Name>s</Name>"), 1u);
  EXPECT_NE(xml.find("<Name>satellites</Name>"), std::string::npos);
}

TEST_F(StationXmlCliTest, AStationFromItsSdsArchive) {
  Record("2026-12-15T12:00:00", 3, "a.017");
  Record("2026-12-15T13:00:00", 2, "b.017");
  ASSERT_EQ(Kuvo(dir, "mseed a.017 b.017 --sds sds").Status, 0);
  // Both routes get the same sensor and position, so differences between the two documents can
  // only come from what the streams themselves hold.
  const std::string options = " --sensor geophone:4.5:0.7:28.8 --latitude 48 --longitude 11";
  const std::string fromRecordings = Valid("a.017 b.017" + options);
  // The archive's folder, searched for its day files; miniSEED carries no gain.
  const std::string fromArchive = Valid("sds --gain 16" + options);
  EXPECT_EQ(Count(fromArchive, "<Station code=\"K017\""), 1u);
  EXPECT_EQ(Count(fromArchive, "<Channel code="), 5u);
  // The same data channels over the same time with the same response, where only the
  // recordings tell the recorder's number and version; the state-of-health channels to their own
  // last value.
  auto channels = [](const std::string& xml) {
    std::map<std::string, std::string> found;
    // In this regex syntax a dot doesn't match a line break, while [^] matches any character. The
    // lazy repeat stops at the first closing tag; a greedy one would run from the first channel to
    // the last as a single match.
    const std::regex channel("<Channel code=\"([A-Z]+)\"[^]*?</Channel>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), channel);
         it != std::sregex_iterator(); ++it) {
      found[(*it)[1]] =
          std::regex_replace(it->str(), std::regex("<DataLogger>[^]*?</DataLogger>"), "");
    }
    return found;
  };
  const auto a = channels(fromRecordings), b = channels(fromArchive);
  ASSERT_EQ(b.size(), 5u);
  for (const char* data : {"EHZ", "EHN", "EHE"}) EXPECT_EQ(a.at(data), b.at(data)) << data;
  // These are left out of the comparison because their ends differ: the first test expects
  // 13:00:01.99 from recordings, while in the archive the last value of the 2 s file is that of
  // second 1.
  for (const char* health : {"LCE", "GNS"}) {
    EXPECT_NE(b.at(health).find("endDate=\"2026-12-15T13:00:01.000000Z\""), std::string::npos);
  }
  // A day file alone describes its stream; without the gain its data channels cannot be.
  const std::string day = "sds/2026/XX/K017/EHZ.D/XX.K017..EHZ.D.2026.349";
  // Day 349 of 2026 is 15 December. The file holds one stream, so one channel is described.
  EXPECT_EQ(Count(Valid(day + " --gain 16"), "<Channel code="), 1u);
  EXPECT_NE(Refused(day).find("give --gain"), std::string::npos);
}

TEST_F(StationXmlCliTest, TwoRecordersOfOneExperimentAreTwoStations) {
  // Two recorders of project HARZ1 at the same time: the experiment name is no station code.
  for (const char* number : {"017", "018"}) {
    sim::SimOptions o = Sim(3, 100, "2026-12-15T12:00:00", number[2] - '0');
    o.Header = true;
    o.DeviceNo = number;
    o.ExperimentName = "HARZ1";
    Record(o, 3, std::string("x.") + number);
    // Both recorders are filed into the same archive. If they shared a station code, the second
    // would cover the times of the first, which is what the check for "already in the archive"
    // would reveal.
    const CommandResult r = Kuvo(dir, std::string("mseed x.") + number + " --sds sds");
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Err.find("already in the archive"), std::string::npos) << r.Err;
  }
  for (const char* station : {"K017", "K018"}) {
    const fs::path day = dir / "sds/2026/XX" / station / "EHZ.D" /
                         (std::string("XX.") + station + "..EHZ.D.2026.349");
    size_t samples = 0;
    // 3 s at 100 sps make 300 samples. Both stations merged into one file would give 600, and a
    // dropped recording 0.
    for (const ReadRecord& r : ReadMseed(day)) samples += r.Samples.size();
    EXPECT_EQ(samples, 300u) << day;
  }
  // Counts the entries of the network's folder: the two stations and no third, such as one named
  // after the experiment.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sds/2026/XX"), {}), 2);

  const std::string xml = Valid("x.017 x.018");
  EXPECT_EQ(Count(xml, "<Station code=\"K017\""), 1u);
  EXPECT_EQ(Count(xml, "<Station code=\"K018\""), 1u);
  EXPECT_EQ(Count(xml, "<Description>experiment HARZ1</Description>"), 2u);
  EXPECT_EQ(Count(xml, "<Channel code=\"EHZ\""), 2u);
}

TEST_F(StationXmlCliTest, ARecordingWithoutARecorderNumberNeedsAStationCode) {
  sim::SimOptions raw = Sim(3, 100, "2026-12-15T12:00:00", 3);
  WriteCapture(raw, 2, dir / "raw.bin");
  Record("2026-05-01T10:00:00", 2, "n.000", false);  // the viewer's own header: DEV_NO=000
  struct Case {
    const char* File;
    const char* Capture;
    const char* Why;
  } const cases[] = {
      {"raw.bin", " --channels 3 --rate 100 --gain 16", "no header block from the recorder"},
      {"n.000", "", "DEV_NO=000 in its header: not the recorder's own header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    // The raw capture is described by options for channels, rate and gain; the recorded file needs
    // none.
    const std::string input = std::string(c.File) + c.Capture;
    const std::string why =
        std::string(c.File) + ": it has no recorder number (" + c.Why + "): give --station";
    const CommandResult mseed = Kuvo(dir, "mseed " + input + " --out out");
    EXPECT_EQ(mseed.Status, 1);
    EXPECT_NE(mseed.Err.find(why + "; nothing written"), std::string::npos) << mseed.Err;
    EXPECT_FALSE(fs::exists(dir / "out"));  // a failure leaves no folder behind
    EXPECT_NE(Refused(input).find(why), std::string::npos);
    EXPECT_NE(Kuvo(dir, "info " + input).Out.find("station         none: no recorder number"),
              std::string::npos);

    ASSERT_EQ(Kuvo(dir, "mseed " + input + " --out out --station HUT").Status, 0);
    EXPECT_TRUE(fs::exists(dir / "out" / ("XX.HUT..EHZ." + std::string(c.File) + ".mseed")));
    // The next case checks that a refused mseed leaves no such folder, so the one written here has
    // to go first.
    fs::remove_all(dir / "out");
    EXPECT_NE(Valid(input + " --station HUT").find("<Station code=\"HUT\""), std::string::npos);
  }
}

TEST_F(StationXmlCliTest, EpochsFollowTheSettingsAndContradictionsAreRefused) {
  // Only the start, gain and length differ between the recordings, so an epoch can be split or
  // refused only because of these.
  auto record = [&](const char* start, int32_t gain, int32_t seconds, const char* name) {
    sim::SimOptions o = Sim(3, 100, start, 4);
    o.Header = true;
    o.Gain = gain;
    Record(o, seconds, name);
  };
  record("2026-12-15T12:00:00", 16, 3, "a.017");
  record("2026-12-15T13:00:00", 32, 2, "b.017");
  record("2026-12-15T12:00:01", 32, 2, "c.017");  // the time of a.017 at another gain
  record("2026-12-15T14:00:00", 99, 2, "d.017");  // no gain of the recorder

  // Another gain later: an epoch of its own for each data channel; the health channels go on.
  const std::string closed = Valid("b.017 a.017");
  // The later file was named first, yet the epochs must still follow the times of the recordings
  // rather than the order of the arguments.
  EXPECT_EQ(Count(closed, "<Channel code=\"EHZ\""), 2u);
  EXPECT_EQ(Count(closed, "<Channel code=\"LCE\""), 1u);
  EXPECT_NE(closed.find("<Channel code=\"EHZ\" startDate=\"2026-12-15T13:00:00.000000Z\" "
                        "endDate=\"2026-12-15T13:00:01.990000Z\""),
            std::string::npos);

  // An operating station: the last epoch of each stream and the station are left open.
  const std::string open = Valid("a.017 b.017 --open");
  // The bracket directly after startDate proves that the station has no endDate; below,
  // locationCode following startDate proves the same for a channel.
  EXPECT_NE(open.find("<Station code=\"K017\" startDate=\"2026-12-15T12:00:00.000000Z\">"),
            std::string::npos);
  EXPECT_NE(open.find("<Channel code=\"EHZ\" startDate=\"2026-12-15T12:00:00.000000Z\" "
                      "endDate=\"2026-12-15T12:00:02.990000Z\""),
            std::string::npos);
  EXPECT_NE(open.find("<Channel code=\"EHZ\" startDate=\"2026-12-15T13:00:00.000000Z\" "
                      "locationCode"),
            std::string::npos);
  EXPECT_NE(open.find("<Channel code=\"LCE\" startDate=\"2026-12-15T12:00:00.000000Z\" "
                      "locationCode"),
            std::string::npos);
  EXPECT_EQ(Count(open, "endDate"), 3u);  // the first epochs of EHZ, EHN and EHE

  // a.017 runs from 12:00:00 to 12:00:02.99 and c.017 starts at 12:00:01, so for two seconds one
  // stream would have two gains. No order of epochs can describe that, and the message must name
  // both files with their settings.
  const std::string overlap = Refused("a.017 c.017");
  EXPECT_NE(overlap.find("XX.K017..EHZ: a.017 (100 sps, gain 16, 2026-12-15 12:00:00 to "
                         "2026-12-15 12:00:02.99 UTC) and c.017 (100 sps, gain 32, 2026-12-15 "
                         "12:00:01 to 2026-12-15 12:00:02.99 UTC) overlap with other settings"),
            std::string::npos)
      << overlap;
  EXPECT_NE(Refused("a.017 d.017")
                .find("d.017: its gain P_AMPL=99 is not one of the recorder's "
                      "(1 to 64)"),
            std::string::npos);
}

TEST_F(StationXmlCliTest, EveryLatitudeAndLongitudeIsTaken) {
  Record("2026-12-15T12:00:00", 2, "a.017");
  const std::string north = Valid("a.017 --latitude 90 --longitude 180");
  // The schema's latitude range includes -90 but stops short of 90, so the pole is written
  // 0.00000001 degrees lower, about a millimetre on the ground. Longitude 180 is accepted as it
  // is, and the document itself notes the change.
  EXPECT_NE(north.find("<Latitude>89.99999999</Latitude>"), std::string::npos);
  EXPECT_NE(north.find("<Longitude>180</Longitude>"), std::string::npos);
  EXPECT_NE(north.find("latitude 90 written as 89.99999999"), std::string::npos);
  const std::string south = Valid("a.017 --latitude -90 --longitude -180");
  EXPECT_NE(south.find("<Latitude>-90</Latitude>"), std::string::npos);
  // Both values lie just outside their range. They are wrong arguments rather than wrong
  // recordings, hence status 2.
  for (const char* beyond : {"--latitude 90.01 --longitude 0", "--latitude 0 --longitude -180.5"}) {
    const CommandResult r = Kuvo(dir, std::string("stationxml a.017 ") + beyond);
    EXPECT_EQ(r.Status, 2) << beyond;
    EXPECT_NE(r.Err.find(" takes a number from -"), std::string::npos) << r.Err;
  }
  EXPECT_NE(Kuvo(dir, "stationxml a.017 --latitude 91 --longitude 0")
                .Err.find("--latitude takes a number from -90 to 90, not '91'"),
            std::string::npos);
}

TEST_F(StationXmlCliTest, WithoutSensorOrPositionTheDocumentStillValidates) {
  Record("2026-05-01T10:00:00", 2, "n.000", false);
  // Lower-case codes are written in capitals, and the letters of --components replace Z, N and E
  // in order, so the second channel becomes EH1.
  const std::string xml = Valid("n.000 --network ab --station Hut1 --location 00 --components Z12");
  EXPECT_NE(xml.find("<Network code=\"AB\">"), std::string::npos);
  EXPECT_NE(xml.find("<Station code=\"HUT1\""), std::string::npos);
  EXPECT_NE(xml.find("<Channel code=\"EH1\""), std::string::npos);
  EXPECT_NE(xml.find("locationCode=\"00\""), std::string::npos);
  // With no sensor given, the response starts at the recorder's input in volts, and a position of
  // 0 is written because the schema demands one; the command says so in its messages.
  EXPECT_NE(xml.find("<Name>V</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<Latitude>0</Latitude>"), std::string::npos);
  EXPECT_NE(Kuvo(dir, "stationxml n.000 --station HUT1").Err.find("no position"),
            std::string::npos);
}

}  // namespace
}  // namespace kuvo::archive

namespace kuvo::archive {
namespace {

void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The first data channel's response as written: its stages' poles, zeros, normalisation and
// gains, evaluated at hz in counts per m/s.
struct WrittenResponse {
  // A value that isn't found stays 0. With A0 at 0, At returns 0 for any frequency, so a response
  // without a normalisation factor can't pass a comparison made through At.
  double A0 = 0, Sensitivity = 0, SensitivityHz = 0;
  std::vector<std::complex<double>> Poles, Zeros;
  std::vector<double> StageGains;

  explicit WrittenResponse(const std::string& xml) {
    // Cuts out the first response only, so that the searches below can't pick up poles or gains of
    // another channel.
    const size_t start = xml.find("<Response>");
    const std::string r = xml.substr(start, xml.find("</Response>", start) - start);
    std::smatch m;
    const std::regex sensitivity(
        "<InstrumentSensitivity>\\s*<Value>([^<]+)</Value>\\s*<Frequency>([^<]+)</Frequency>");
    if (std::regex_search(r, m, sensitivity)) {
      Sensitivity = std::stod(m[1]);
      SensitivityHz = std::stod(m[2]);
    }
    if (std::regex_search(r, m, std::regex("<NormalizationFactor>([^<]+)<"))) A0 = std::stod(m[1]);
    // One pattern reads poles and zeros alike, and its first group decides which list a match
    // joins.
    const std::regex pz(
        "<(Pole|Zero) number=\"\\d+\">\\s*<Real>([^<]+)</Real>\\s*"
        "<Imaginary>([^<]+)</Imaginary>");
    for (std::sregex_iterator i(r.begin(), r.end(), pz), end; i != end; ++i) {
      ((*i)[1] == "Pole" ? Poles : Zeros).emplace_back(std::stod((*i)[2]), std::stod((*i)[3]));
    }
    // Gains are kept in the order of the stages, the sensor's first and the recorder's second. The
    // overall sensitivity isn't among them, since it stands in an element of its own.
    const std::regex gain("<StageGain>\\s*<Value>([^<]+)</Value>");
    for (std::sregex_iterator i(r.begin(), r.end(), gain), end; i != end; ++i) {
      StageGains.push_back(std::stod((*i)[1]));
    }
  }
  // The amplitude is A0 times the product of (s - zero), divided by the product of (s - pole),
  // times all stage gains, with s = 2 pi i hz. Poles and zeros must therefore be in radians per
  // second. At 1 Hz, two zeros at 0 contribute s squared, about -39.5.
  double At(double hz) const {
    const std::complex<double> s(0, 2 * std::numbers::pi * hz);
    std::complex<double> h = A0;
    for (const auto& z : Zeros) h *= s - z;
    for (const auto& p : Poles) h /= s - p;
    for (double g : StageGains) h *= g;
    return std::abs(h);
  }
};

TEST_F(StationXmlCliTest, AGeophonesResponseIsWrittenAsItsPolesAndZeros) {
  Record("2026-12-15T12:00:00", 2, "a.017");
  const double countsPerVolt = 16 * 16777216 / 4.096;
  struct Case {
    const char* Sensor;
    double F0, Damping, G;
  } const cases[] = {{"geophone:4.5:0.7:28.8", 4.5, 0.7, 28.8},
                     {"geophone:10:0.3:20", 10, 0.3, 20},
                     {"geophone:1:1.5:100", 1, 1.5, 100}};  // over-damped: two real poles
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sensor);
    const WrittenResponse w(Valid(std::string("a.017 --sensor ") + c.Sensor));
    ASSERT_EQ(w.Zeros.size(), 2u);
    ASSERT_EQ(w.Poles.size(), 2u);
    ASSERT_EQ(w.StageGains.size(), 2u);
    EXPECT_EQ(w.StageGains[1], countsPerVolt);
    // Given where the sensor is flat and below the Nyquist frequency of 100 sps.
    EXPECT_GE(w.SensitivityHz, std::min(2 * c.F0, 40.0));
    // The lower limit is twice the natural frequency, at most 40 Hz: 9, 20 and 2 Hz for the three
    // sensors. The Nyquist frequency is 50 Hz.
    EXPECT_LE(w.SensitivityHz, 40.0);
    // The stated overall sensitivity must agree with the product of the stages at the frequency
    // stated with it.
    EXPECT_NEAR(w.Sensitivity / w.At(w.SensitivityHz), 1, 1e-6);
    // The poles solve s^2 + 2 D w0 s + w0^2 = 0. Below a damping of 1 they are a conjugate pair;
    // at 1.5 they are -0.382 w0 and -2.618 w0, for 1 Hz about -2.4 and -16.5 rad/s.
    const double w0 = 2 * std::numbers::pi * c.F0;
    // The frequencies reach from far below to far above resonance. At F0 itself the formula gives
    // G / (2 D), so 0.71 of the flat value at a damping of 0.7 but 1.67 at 0.3, which would expose
    // a wrong damping.
    for (double hz : {0.1, 0.5, 1.0, c.F0, 2 * c.F0, 20.0, 45.0}) {
      const std::complex<double> s(0, 2 * std::numbers::pi * hz);
      const double formula =
          c.G * countsPerVolt * std::abs(s * s / (s * s + 2 * c.Damping * w0 * s + w0 * w0));
      EXPECT_NEAR(w.At(hz) / formula, 1, 0.01) << hz << " Hz";
    }
  }
}

TEST_F(StationXmlCliTest, SensorsFlatOrFromAFileAndTheirRefusals) {
  Record("2026-12-15T12:00:00", 2, "a.017");
  // The same flat sensor either way.
  for (const char* flat : {"--sensor flat:28.8", "--sensor-sensitivity 28.8"}) {
    const WrittenResponse w(Valid(std::string("a.017 ") + flat));
    EXPECT_TRUE(w.Poles.empty());
    EXPECT_EQ(w.Sensitivity, 28.8 * 16 * 16777216 / 4.096) << flat;
    EXPECT_EQ(w.SensitivityHz, 1);
  }
  // A broadband sensor's poles and zeros from a file: the file's normalisation and sensitivity.
  WriteFile(dir / "sensor.paz",
            "# a 120 s sensor\n"
            "units M/S\n"
            "zero 0 0\nzero 0 0\n"
            "pole -0.037 0.037\npole -0.037 -0.037   # the long-period pair\n"
            "normalization 1.0001 1\n"
            "sensitivity 1500\n");
  const WrittenResponse w(Valid("a.017 --sensor paz:sensor.paz"));
  // The normalisation 1.0001 is only near 1 at 1 Hz and is still accepted. The sensitivity stays
  // 1500 times the recorder's gain, 98304000000, to within one count.
  EXPECT_EQ(w.Poles.size(), 2u);
  EXPECT_EQ(w.SensitivityHz, 1);
  EXPECT_NEAR(w.Sensitivity, 1500.0 * 16 * 16777216 / 4.096, 1);

  struct Bad {
    const char* Sensor;
    const char* Why;
  } const bad[] = {
      {"geophone:4.5:0.7", "is no sensor"},
      {"geophone:0:0.7:28.8", "the natural frequency (Hz) must be a number above 0"},
      {"flat:x", "the sensitivity (V per m/s) must be a number above 0, not 'x'"},
      {"paz:missing.paz", "cannot read the poles and zeros file missing.paz"},
      {"paz:bad.paz", "bad.paz: line 2: a pole with a real part of 0 or more is no stable sensor"},
      {"paz:norm.paz", "makes the poles and zeros 2 at 1 Hz, not 1"},
  };
  WriteFile(dir / "bad.paz", "units M/S\npole 0.5 0\n");
  // At 1 Hz the zero at 0 and the pole at -0.01 nearly cancel, so a normalisation factor of 2
  // leaves an amplitude of 2 where 1 is required.
  WriteFile(dir / "norm.paz",
            "units M/S\npole -0.01 0\nzero 0 0\nnormalization 2 1\n"
            "sensitivity 1\n");
  for (const Bad& b : bad) {
    const CommandResult r = Kuvo(dir, std::string("stationxml a.017 --sensor ") + b.Sensor);
    EXPECT_EQ(r.Status, 2) << b.Sensor;
    EXPECT_NE(r.Err.find(b.Why), std::string::npos) << r.Err;
  }
  // Both options describe the sensor, so giving them together is refused even though the values
  // agree.
  EXPECT_EQ(Kuvo(dir, "stationxml a.017 --sensor flat:1 --sensor-sensitivity 1").Status, 2);
}

}  // namespace
}  // namespace kuvo::archive
