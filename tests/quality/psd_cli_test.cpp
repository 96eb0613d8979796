// kuvo psd end to end: the JSON the users script against, the same spectra from a
// recording and from the miniSEED kuvo mseed writes of it, a picture per channel.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/archive/recording_fixture.h"
#include "tests/picture/layout_checks.h"

namespace kuvo::quality {
namespace {

using namespace archive::testing;

class PsdCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ("psd." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Three hours of noise from three channels at 50 sps, the recorder's header first.
    sim::SimOptions o = Sim(3, 50, "2026-12-15T12:00:00", 5);
    o.Header = true;
    o.Wave = sim::Signal::kNoise;
    o.Amplitude = 3000;
    WriteCapture(o, 3 * 3600 + 10, dir / "day.017");
  }
  nlohmann::ordered_json Json(const std::string& args) {
    const CommandResult r = Kuvo(dir, "psd " + args + " --json");
    EXPECT_EQ(r.Status, 0) << r.Err;
    return nlohmann::ordered_json::parse(r.Out, nullptr, false);
  }
  fs::path dir;
};

TEST_F(PsdCliTest, JsonOfEveryChannelAndTheSameFromItsMiniseed) {
  const std::string geophone = " --sensor geophone:4.5:0.7:28.8";
  const nlohmann::ordered_json j = Json("day.017" + geophone);
  ASSERT_TRUE(j.contains("channels")) << j.dump();
  ASSERT_EQ(j["channels"].size(), 3u);
  const nlohmann::ordered_json& z = j["channels"][2];
  EXPECT_EQ(z["id"], "XX.K017..SHZ");
  EXPECT_EQ(z["unit"], "M/S**2");
  EXPECT_EQ(z["segments"], 5);  // 12:00, 12:30, ... 14:00
  std::vector<std::string> keys;
  for (auto it = z.begin(); it != z.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "unit", "segments", "periods_s", "percentiles_db",
                                            "mode_db", "mean_db", "nlnm_db", "nhnm_db",
                                            "histogram_db_edges", "histogram", "segment_starts"}));
  const size_t n = z["periods_s"].size();
  EXPECT_EQ(z["periods_s"][0], 0.04);  // two samples
  for (const char* p : {"10", "50", "90"}) EXPECT_EQ(z["percentiles_db"][p].size(), n) << p;
  EXPECT_EQ(z["mode_db"].size(), n);
  EXPECT_EQ(z["mean_db"].size(), n);
  // The histogram: per period the segments in each 1 dB bin, from -200 dB to -50 dB; the
  // percentiles are its bins' lower edges.
  ASSERT_EQ(z["histogram_db_edges"].size(), 151u);
  EXPECT_EQ(z["histogram_db_edges"][0], -200.0);
  ASSERT_EQ(z["histogram"].size(), n);
  for (size_t i = 0; i < n; ++i) {
    int64_t total = 0;
    for (const auto& count : z["histogram"][i]) total += count.get<int64_t>();
    EXPECT_EQ(total, 5) << i;
    const double median = z["percentiles_db"]["50"][i];
    EXPECT_EQ(median, std::floor(median));
  }
  EXPECT_EQ(z["segment_starts"][0], "2026-12-15T12:00:00.000000Z");
  EXPECT_EQ(z["segment_starts"][4], "2026-12-15T14:00:00.000000Z");
  // The models only from 0.1 s on.
  for (size_t i = 0; i < n; ++i) {
    const double period = z["periods_s"][i];
    EXPECT_EQ(z["nlnm_db"][i].is_null(), period < 0.1) << period;
    EXPECT_EQ(z["nhnm_db"][i].is_null(), period < 0.1) << period;
    EXPECT_LE(z["percentiles_db"]["10"][i], z["percentiles_db"]["90"][i]);
  }

  // The same spectra from the miniSEED of the same recording, given the recorder's gain.
  ASSERT_EQ(Kuvo(dir, "mseed day.017 --out ms").Status, 0);
  std::string files;
  for (const char* c : {"SHE", "SHN", "SHZ"})
    files += std::string(" ms/XX.K017..") + c + ".day.017.mseed";
  const nlohmann::ordered_json m = Json(files + geophone + " --gain 16");
  ASSERT_EQ(m["channels"].size(), 3u);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(m["channels"][c], j["channels"][c]) << c;
  // Without the gain the response cannot be removed from miniSEED.
  const CommandResult noGain = Kuvo(dir, "psd" + files + geophone);
  EXPECT_EQ(noGain.Status, 1);
  EXPECT_NE(noGain.Err.find("give --gain"), std::string::npos) << noGain.Err;

  // A file given twice, or its miniSEED beside it, counts each hour once.
  EXPECT_EQ(Json("day.017 day.017" + geophone), j);
  EXPECT_EQ(Json("day.017" + files + geophone + " --gain 16"), j);

  // In counts without a sensor, white noise: 2 sigma^2 / rate.
  const nlohmann::ordered_json counts = Json("day.017");
  EXPECT_EQ(counts["channels"][0]["unit"], "COUNTS");
  const double expected = 10 * std::log10(2 * (1000.0 * 1000 + 40 * 40) / 50);
  EXPECT_NEAR(counts["channels"][2]["percentiles_db"]["50"][30].get<double>(), expected, 1.5);
}

TEST_F(PsdCliTest, EachChannelsResponseFromAnInventory) {
  // The document kuvo stationxml writes of the recording gives the spectra its sensor gives.
  const std::string geophone = " --sensor geophone:4.5:0.7:28.8";
  ASSERT_EQ(Kuvo(dir, "stationxml day.017 --out station.xml" + geophone).Status, 0);
  const nlohmann::ordered_json bySensor = Json("day.017" + geophone);
  const nlohmann::ordered_json byInventory = Json("day.017 --inventory station.xml");
  ASSERT_EQ(byInventory["channels"].size(), 3u);
  for (size_t c = 0; c < 3; ++c) {
    const auto& a = bySensor["channels"][c]["percentiles_db"]["50"];
    const auto& b = byInventory["channels"][c]["percentiles_db"]["50"];
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_NEAR(a[i].get<double>(), b[i].get<double>(), 1) << i;
  }
  // A flat sensor without a pole: the overall sensitivity alone, 28.8 V per m/s at gain 16.
  std::ofstream(dir / "flat.xml")
      << "<?xml version=\"1.0\"?><FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" "
         "schemaVersion=\"1.2\"><Source>x</Source><Created>2026-01-01T00:00:00</Created>"
         "<Network code=\"XX\"><Station code=\"K017\"><Latitude>0</Latitude><Longitude>0"
         "</Longitude><Elevation>0</Elevation><Site><Name>x</Name></Site><Channel code=\"SHZ\" "
         "locationCode=\"\" startDate=\"2026-01-01T00:00:00\"><Latitude>0</Latitude><Longitude>0"
         "</Longitude><Elevation>0</Elevation><Depth>0</Depth><Response><InstrumentSensitivity>"
         "<Value>1887436800</Value><Frequency>1</Frequency><InputUnits><Name>M/S</Name>"
         "</InputUnits><OutputUnits><Name>COUNTS</Name></OutputUnits></InstrumentSensitivity>"
         "</Response></Channel></Station></Network></FDSNStationXML>";
  const CommandResult flat = Kuvo(dir, "psd day.017 --inventory flat.xml --json");
  // The two channels the document does not describe are named and left without a spectrum.
  EXPECT_EQ(flat.Status, 0) << flat.Err;
  EXPECT_NE(
      flat.Err.find("XX.K017..SHE: the inventory has no response for 2026-12-15T12:00:00Z on"),
      std::string::npos)
      << flat.Err;
  const nlohmann::ordered_json f = nlohmann::ordered_json::parse(flat.Out);
  ASSERT_EQ(f["channels"].size(), 1u);
  EXPECT_EQ(f["channels"][0]["id"], "XX.K017..SHZ");
  const nlohmann::ordered_json sensor = Json("day.017 --sensor flat:28.8");
  EXPECT_EQ(f["channels"][0]["percentiles_db"], sensor["channels"][2]["percentiles_db"]);
}

TEST_F(PsdCliTest, APictureForEachChannelAndRefusals) {
  const CommandResult r = Kuvo(dir, "psd day.017 --png pictures --sensor flat:28.8");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  for (const char* c : {"SHE", "SHN", "SHZ"}) {
    const std::string png = ReadText(dir / "pictures" / (std::string("XX.K017..") + c + ".png"));
    EXPECT_EQ(picture::testing::FileKind(png), "png 1100x780") << c;
  }
  EXPECT_FALSE(fs::exists(dir / "pictures" / "XX.K017..SHZ.spectrogram.png"));
  // As SVG and PDF too, and the PSDs over time beside each on request.
  const CommandResult all = Kuvo(dir,
                                 "psd day.017 --svg vector --pdf vector --png "
                                 "raster --spectrogram --sensor flat:28.8");
  EXPECT_EQ(all.Status, 0) << all.Err;
  struct File {
    const char* Name;
    const char* Kind;
  } const files[] = {{"vector/XX.K017..SHZ.svg", "svg 1100x780"},
                     {"vector/XX.K017..SHZ.pdf", "pdf 825x585"},
                     {"vector/XX.K017..SHZ.spectrogram.svg", "svg 1100x700"},
                     {"vector/XX.K017..SHE.spectrogram.pdf", "pdf 825x525"},
                     {"raster/XX.K017..SHN.spectrogram.png", "png 1100x700"},
                     {"raster/XX.K017..SHN.png", "png 1100x780"}};
  for (const File& f : files)
    EXPECT_EQ(picture::testing::FileKind(ReadText(dir / f.Name)), f.Kind) << f.Name;
  struct Case {
    const char* Args;
    int Status;
    const char* Says;
  } const cases[] = {
      {"day.017 --sensor volts", 2, "is no sensor"},
      {"missing.017", 1, "missing.017: no such file"},
      {"", 2, "a recording or miniSEED file is needed"},
      {"day.017 --spectrogram", 2, "--spectrogram draws beside the pictures: give --png, --svg"},
  };
  for (const Case& c : cases) {
    const CommandResult bad = Kuvo(dir, std::string("psd ") + c.Args);
    EXPECT_EQ(bad.Status, c.Status) << c.Args;
    EXPECT_NE(bad.Err.find(c.Says), std::string::npos) << bad.Err;
  }
  // Files that go on where the last one ended make one run: an SDS archive's day files.
  sim::SimOptions night = Sim(1, 50, "2026-12-15T23:30:00", 3);
  night.Header = true;
  WriteCapture(night, 3610, dir / "night.017");
  ASSERT_EQ(Kuvo(dir, "mseed night.017 --sds sds").Status, 0);
  const std::string days =
      " sds/2026/XX/K017/SHZ.D/XX.K017..SHZ.D.2026.349"
      " sds/2026/XX/K017/SHZ.D/XX.K017..SHZ.D.2026.350";
  EXPECT_NE(
      Kuvo(dir, "psd" + days + " --gain 16").Out.find("      1 segment  2026-12-15T23:30:00Z"),
      std::string::npos);

  // Less than an hour: the channel is named, with no segment, and no spectrum is written.
  sim::SimOptions o = Sim(1, 100, "2026-12-15T12:00:00", 2);
  o.Header = true;
  WriteCapture(o, 600, dir / "short.017");
  const CommandResult shortOne = Kuvo(dir, "psd short.017");
  EXPECT_EQ(shortOne.Status, 1);
  EXPECT_NE(shortOne.Out.find("XX.K017..EHZ     COUNTS      0 segments"), std::string::npos)
      << shortOne.Out;
  EXPECT_NE(shortOne.Err.find("no hour without a gap"), std::string::npos);
  EXPECT_NE(shortOne.Err.find("nothing written"), std::string::npos) << shortOne.Err;
  for (const char* args : {"short.017 --json", "short.017 --png none"}) {
    const CommandResult nothing = Kuvo(dir, std::string("psd ") + args);
    EXPECT_EQ(nothing.Status, 1) << args;
    EXPECT_EQ(nothing.Out, "") << args;
    EXPECT_FALSE(fs::exists(dir / "none" / "XX.K017..EHZ.png")) << args;
  }
}

}  // namespace
}  // namespace kuvo::quality
