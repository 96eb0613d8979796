// kuvo psd and kuvo qc against the field's own: ObsPy's PPSD on the same miniSEED with the same
// StationXML (every period's percentiles, mode and mean within 0.1 dB, the same segments), and
// ObsPy's MSEEDMetadata for each day (every qc column that has its name). Skipped with a
// message where ObsPy is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/archive/recording_fixture.h"
#include "tests/common/field_python.h"

namespace kuvo::quality {
namespace {

using namespace archive::testing;

// The real station's day, with its StationXML and its data centre's noise PDF.
const fs::path kAnmo = fs::path(KUVO_FIELD_DATA_DIR) / "iu-anmo";

// The median of each frequency's hits in the data centre's PDF ("frequency, power, hits"
// lines), highest frequency first.
std::vector<std::pair<double, double>> PdfMedians(const fs::path& file) {
  // Sorted by falling frequency, which is rising period, so that entry i of the result can be
  // paired with period bin i of the psd output.
  std::map<double, std::vector<int>, std::greater<>> hits;
  std::istringstream in(ReadText(file));
  for (std::string line; std::getline(in, line);) {
    double hz = 0;
    int power = 0, count = 0;
    // A heading, a note or any other line that doesn't give three numbers is passed over.
    if (line.empty() || line[0] == '#' ||
        std::sscanf(line.c_str(), "%lf, %d, %d", &hz, &power, &count) != 3) {
      continue;
    }
    // Each power is repeated once per hit, so the median below is weighted by hits. A line with
    // zero hits adds nothing and makes no entry for its frequency, so no list in the map is empty.
    for (int i = 0; i < count; ++i) hits[hz].push_back(power);
  }
  std::vector<std::pair<double, double>> medians;
  for (auto& [hz, powers] : hits) {
    std::sort(powers.begin(), powers.end());
    const size_t n = powers.size();
    // For an odd count both indices are the same, for an even one they are the two in the middle:
    // n = 5 takes 2 and 2, n = 4 takes 1 and 2. Dividing by 2.0 keeps the half, so -120 and -119
    // give -119.5.
    medians.emplace_back(hz, (powers[(n - 1) / 2] + powers[n / 2]) / 2.0);
  }
  return medians;
}

TEST(RealStation, TheMedianAgainstItsDataCentresNoisePdf) {
  if (!fs::exists(kAnmo / "IUANMO.seed")) GTEST_SKIP() << "no real station's data at " << kAnmo;
  // The data centre's first frequency (0.475683 Hz) as the first period bin, so that the bins
  // are its bins.
  const fs::path dir = fs::path(::testing::TempDir()) / "agree.anmo";
  fs::create_directories(dir);
  const CommandResult r =
      Kuvo(dir, "psd '" + (kAnmo / "IUANMO.seed").string() + "' --inventory '" +
                    (kAnmo / "IUANMO.xml").string() + "' --json --period-limits 2.10224036-1400");
  // The output is parsed only after a clean exit, since parse throws on text that is not JSON.
  ASSERT_EQ(r.Status, 0) << r.Err;
  const nlohmann::json ours = nlohmann::json::parse(r.Out)["channels"][0];
  EXPECT_EQ(ours["id"], "IU.ANMO.00.LHZ");
  EXPECT_EQ(ours["segments"], 47);
  const std::vector<std::pair<double, double>> pdf = PdfMedians(kAnmo / "IRISpdfExample");
  const size_t n = ours["periods_s"].size();
  // The loops below read pdf[i] for every period bin, so the PDF must have at least as many
  // frequencies. It may have more at the low end.
  ASSERT_GE(pdf.size(), n);
  // The field's own test of its PPSD: the band means of the median within 1.2 dB of the data
  // centre's in 0.05-0.1 Hz and 0.1-0.2 Hz.
  for (const auto& [low, high] : {std::pair(0.05, 0.1), std::pair(0.1, 0.2)}) {
    double mine = 0, theirs = 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
      const double hz = 1 / ours["periods_s"][i].get<double>();
      // The bins are paired by index alone, so this proves that both sides speak of the same
      // frequency. It stands before the band check to cover the bins outside the two bands as
      // well. The first is 1 / 2.10224036 = 0.475683 Hz.
      EXPECT_NEAR(hz / pdf[i].first, 1, 1e-4);
      if (hz <= low || hz >= high) continue;
      // The dB values themselves are averaged, on both sides alike, not the powers behind them.
      mine += ours["percentiles_db"]["50"][i].get<double>();
      theirs += pdf[i].second;
      ++count;
    }
    // Without a bin in the band the means would be 0 / 0, so the test stops here.
    ASSERT_GT(count, 0);
    EXPECT_NEAR(mine / count, theirs / count, 1.2) << low << "-" << high << " Hz";
  }
}

class FieldAgreementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools = kuvo::testing::FindFieldTools(true);
    // A skip in SetUp also keeps the test's body from running, so no test sees the unset dir.
    if (!tools.Missing.empty()) GTEST_SKIP() << tools.Missing;
    dir = fs::path(::testing::TempDir()) /
          ("agree." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder is named after the test, so tests don't share files, and what an earlier run left
    // there is removed first.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Writes one channel of simulated noise at 50 sps into dir. The two recordings of a test take
  // different seeds; gpsLockAfter is handed to the simulator as it is.
  void Record(const char* start, int32_t seconds, uint64_t seed, const std::string& name,
              int32_t gpsLockAfter = 0) {
    sim::SimOptions o = Sim(1, 50, start, seed);
    o.Header = true;
    o.Wave = sim::Signal::kNoise;
    o.Amplitude = 3000;
    o.GpsLockAfter = gpsLockAfter;
    WriteCapture(o, seconds, dir / name);
  }
  // Runs a Python script that prints one JSON object. ASSERT cannot be used in a function that
  // returns a value, so a failed run is noted with EXPECT and the parse is told not to throw.
  // Output that is no JSON comes back as a discarded value, and callers must check is_object()
  // before they index it.
  nlohmann::json Obspy(const std::string& script, const std::string& args) {
    const kuvo::testing::ShellOutput out = kuvo::testing::RunObspy(tools, dir, script, args);
    EXPECT_EQ(out.Status, 0) << ReadText(dir / "obspy_stderr.txt");
    return nlohmann::json::parse(out.Out, nullptr, false);
  }
  kuvo::testing::FieldTools tools;
  fs::path dir;
};

TEST_F(FieldAgreementTest, PpsdEqualsTheFieldsAtEveryPeriod) {
  // Five hours through a 4.5 Hz geophone with a gap of ten minutes after the first two: the
  // segments start afresh after it, and the long periods rise beyond the histogram's top.
  Record("2026-12-15T10:00:00", 2 * 3600 + 30, 3, "a.017");
  // Each recording is 30 s longer than its whole hours, so the last one-hour segment ends inside
  // the data. The first runs to 12:00:30 and holds starts up to 11:00; this one runs to 15:10:30
  // and holds starts up to 14:10.
  Record("2026-12-15T12:10:00", 3 * 3600 + 30, 4, "b.017");
  ASSERT_EQ(Kuvo(dir, "mseed a.017 b.017 --out ms").Status, 0);
  ASSERT_EQ(
      Kuvo(dir, "stationxml a.017 b.017 --sensor geophone:4.5:0.7:28.8 --out station.xml").Status,
      0);
  // The leading space lets the list follow the command's name directly.
  const std::string files = " ms/XX.K017..SHZ.a.017.mseed ms/XX.K017..SHZ.b.017.mseed";
  // These percentiles must match those in the script and in the comparing loop: a const json may
  // not be indexed by a key it lacks.
  const CommandResult r = Kuvo(dir, "psd" + files +
                                        " --inventory station.xml --json --percentiles "
                                        "0,5,10,50,90,95,100");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const nlohmann::json ours = nlohmann::json::parse(r.Out)["channels"][0];
  // The sensor form with the recorder's gain gives the same.
  const CommandResult formed = Kuvo(dir, "psd" + files +
                                             " --sensor geophone:4.5:0.7:28.8 --gain 16 --json "
                                             "--percentiles 0,5,10,50,90,95,100");
  ASSERT_EQ(formed.Status, 0) << formed.Err;

  // The script takes the two miniSEED files and then the StationXML, in that order. With
  // skip_on_gaps ObsPy leaves out a segment with a gap instead of filling the gap with zeros,
  // which would give it other segments than the eight expected below.
  const nlohmann::json field = Obspy(R"(
import json, sys
from obspy import read, read_inventory
from obspy.signal import PPSD
st = read(sys.argv[1]) + read(sys.argv[2])
ppsd = PPSD(st[0].stats, metadata=read_inventory(sys.argv[3]), skip_on_gaps=True)
ppsd.add(st)
out = {"periods": list(ppsd.period_bin_centers), "mode": list(ppsd.get_mode()[1]),
       "mean": list(ppsd.get_mean()[1]),
       "starts": [str(t) for t in ppsd.times_processed], "percentiles": {}}
for p in (0, 5, 10, 50, 90, 95, 100):
    out["percentiles"][str(p)] = list(ppsd.get_percentile(p)[1])
print(json.dumps(out))
)",
                                     files + " station.xml");
  ASSERT_TRUE(field.is_object());
  // Sizes are asserted because the loops below run over ObsPy's lists and index ours with the same
  // numbers.
  ASSERT_EQ(ours["periods_s"].size(), field["periods"].size());
  ASSERT_EQ(ours["segment_starts"].size(), field["starts"].size());
  EXPECT_EQ(ours["segments"], 8);  // 10:00, 10:30, 11:00; 12:10, 12:40, ... 14:10
  for (size_t i = 0; i < field["starts"].size(); ++i) {
    // "2026-12-15T10:00:00.000000Z" both.
    EXPECT_EQ(ours["segment_starts"][i], field["starts"][i]) << i;
  }
  const nlohmann::json sensor = nlohmann::json::parse(formed.Out)["channels"][0];
  for (size_t b = 0; b < field["periods"].size(); ++b) {
    const double period = field["periods"][b];
    SCOPED_TRACE("period " + std::to_string(period) + " s");
    // Compared as a ratio, so the tolerance is relative and equally strict for short and long
    // periods.
    EXPECT_NEAR(ours["periods_s"][b].get<double>() / period, 1, 1e-6);
    for (const char* p : {"0", "5", "10", "50", "90", "95", "100"}) {
      EXPECT_NEAR(ours["percentiles_db"][p][b].get<double>(),
                  field["percentiles"][p][b].get<double>(), 0.1)
          << "percentile " << p;
      // The sensor form is held against ObsPy too, not against the inventory run, so the two forms
      // may differ from each other by up to 0.2 dB.
      EXPECT_NEAR(sensor["percentiles_db"][p][b].get<double>(),
                  field["percentiles"][p][b].get<double>(), 0.1)
          << "percentile " << p << " through the sensor form";
    }
    EXPECT_NEAR(ours["mode_db"][b].get<double>(), field["mode"][b].get<double>(), 0.1);
    EXPECT_NEAR(ours["mean_db"][b].get<double>(), field["mean"][b].get<double>(), 0.1);
  }
}

TEST_F(FieldAgreementTest, TheRealStationsPpsdEqualsTheFields) {
  if (!fs::exists(kAnmo / "IUANMO.seed")) GTEST_SKIP() << "no real station's data at " << kAnmo;
  const std::string files =
      " '" + (kAnmo / "IUANMO.seed").string() + "' '" + (kAnmo / "IUANMO.xml").string() + "'";
  // The script wants both paths in a row, psd wants --inventory between them. The last space and
  // quote mark where the second path starts, so the cut gives " '...seed'" and " '...xml'".
  const CommandResult r =
      Kuvo(dir, "psd" + files.substr(0, files.rfind(" '")) + " --inventory" +
                    files.substr(files.rfind(" '")) + " --json --percentiles 10,50,90");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const nlohmann::json ours = nlohmann::json::parse(r.Out)["channels"][0];
  const nlohmann::json field = Obspy(R"(
import json, sys
from obspy import read, read_inventory
from obspy.signal import PPSD
st = read(sys.argv[1])
ppsd = PPSD(st[0].stats, metadata=read_inventory(sys.argv[2]), skip_on_gaps=True)
ppsd.add(st)
out = {"mode": list(ppsd.get_mode()[1]), "percentiles": {}}
for p in (10, 50, 90):
    out["percentiles"][str(p)] = list(ppsd.get_percentile(p)[1])
print(json.dumps(out))
)",
                                     files);
  ASSERT_TRUE(field.is_object());
  // No periods are compared here: both sides use their default period limits, and equal length is
  // what lets the bins be paired by index.
  ASSERT_EQ(ours["mode_db"].size(), field["mode"].size());
  for (size_t b = 0; b < field["mode"].size(); ++b) {
    EXPECT_NEAR(ours["mode_db"][b].get<double>(), field["mode"][b].get<double>(), 0.1) << b;
    for (const char* p : {"10", "50", "90"}) {
      EXPECT_NEAR(ours["percentiles_db"][p][b].get<double>(),
                  field["percentiles"][p][b].get<double>(), 0.1)
          << b << " percentile " << p;
    }
  }
}

TEST_F(FieldAgreementTest, QcEqualsMseedMetadataOfEachDay) {
  // A recording over midnight after a gap, its clock counted before its GPS locks; the first
  // one given twice.
  Record("2026-12-15T22:00:00", 3630, 5, "a.017", 300);
  // The first recording ends at 23:00:30, which leaves a gap of 570 s. This one runs to 00:10:10,
  // so 50 minutes of it count for the first day and 610 s, 30500 samples, for the second.
  Record("2026-12-15T23:10:00", 3610, 6, "b.017");
  ASSERT_EQ(Kuvo(dir, "mseed a.017 b.017 --out ms").Status, 0);
  // The repeated file comes last, so the input is out of time order as well as overlapping.
  const std::string files =
      " ms/XX.K017..SHZ.a.017.mseed ms/XX.K017..SHZ.b.017.mseed ms/XX.K017..SHZ.a.017.mseed";
  const CommandResult r = Kuvo(dir, "qc" + files + " --json");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const nlohmann::json rows = nlohmann::json::parse(r.Out);
  // The comparison loops over our rows, so a missing day would pass unseen without this check.
  ASSERT_EQ(rows.size(), 2u);

  // Each day is asked for as a window of 86400 s and stored under its date, the key the rows are
  // matched by. add_flags is needed for the header percentages, and default=float lets json write
  // the numpy values it would refuse.
  const nlohmann::json field = Obspy(R"(
import json, sys
from obspy import UTCDateTime
from obspy.signal.quality_control import MSEEDMetadata
out = {}
for day in ("2026-12-15", "2026-12-16"):
    t = UTCDateTime(day)
    m = MSEEDMetadata(sys.argv[1:], starttime=t, endtime=t + 86400, add_flags=True).meta
    h = m["miniseed_header_percentages"]
    out[day] = {k: m[k] for k in ("num_samples", "num_gaps", "max_gap", "num_overlaps",
                                  "percent_availability", "sample_min", "sample_max",
                                  "sample_mean", "sample_median", "sample_rms", "sample_stdev")}
    out[day]["timing_quality"] = h["timing_quality_mean"]
    out[day]["percent_clock_locked"] = h["io_and_clock_flags"]["clock_locked"]
print(json.dumps(out, default=float))
)",
                                     files);
  ASSERT_TRUE(field.is_object());
  for (const nlohmann::json& row : rows) {
    const std::string day = row["day"];
    SCOPED_TRACE(day);
    const nlohmann::json& f = field[day];
    for (const char* exact :
         {"num_samples", "num_gaps", "num_overlaps", "sample_min", "sample_max"}) {
      // Both are read as double because the script may print a whole number as a float.
      EXPECT_EQ(row[exact].get<double>(), f[exact].get<double>()) << exact;
    }
    EXPECT_NEAR(row["max_gap"].get<double>(), f["max_gap"].get<double>(), 1e-6);
    // The column has another name here: ObsPy's percentage is over the window asked for, which is
    // the whole day.
    EXPECT_NEAR(row["percent_availability_day"].get<double>(),
                f["percent_availability"].get<double>(), 1e-4);
    for (const char* rounded :
         {"sample_mean", "sample_median", "sample_rms", "sample_stdev", "timing_quality"}) {
      EXPECT_NEAR(row[rounded].get<double>(), f[rounded].get<double>(), 1e-3) << rounded;
    }
    // The late GPS lock is in the first recording alone, which ends before midnight, so it bears
    // on the first day's row and not on the second's.
    EXPECT_NEAR(row["percent_clock_locked"].get<double>(), f["percent_clock_locked"].get<double>(),
                1e-4);
  }
}

}  // namespace
}  // namespace kuvo::quality
