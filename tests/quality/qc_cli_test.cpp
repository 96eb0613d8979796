// kuvo qc end to end on simulated recordings whose gaps, clock, clipped samples and dead
// channel are known: the figures exactly as the field defines them, split at midnight, the same
// from the miniSEED written of them (its timing quality per record), CSV and JSON alike.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/converter.h"
#include "tests/archive/recording_fixture.h"

namespace kuvo::quality {
namespace {

using namespace archive::testing;

using Table = std::vector<std::map<std::string, std::string>>;

// CSV rows by their header's names.
Table ParseCsv(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> names;
  Table rows;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    if (names.empty()) {
      names = fields;
      continue;
    }
    EXPECT_EQ(fields.size(), names.size()) << line;
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < names.size() && i < fields.size(); ++i) row[names[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

double Number(const std::map<std::string, std::string>& row, const std::string& name) {
  return std::stod(row.at(name));
}

class QcCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ("qc." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // The recording's samples: all that were sent.
  Truth Write(sim::SimOptions o, int32_t seconds, const std::string& name) {
    o.Header = true;
    return WriteCapture(o, seconds, dir / name);
  }
  std::string Csv(const std::string& args) {
    const CommandResult r = Kuvo(dir, "qc " + args);
    EXPECT_EQ(r.Status, 0) << r.Err;
    return r.Out;
  }
  fs::path dir;
};

TEST_F(QcCliTest, GapsClockAndSamplesOfEachDayAsRecorded) {
  // Two recordings of noise with a gap between them, the second one over midnight.
  sim::SimOptions o = Sim(3, 50, "2026-12-15T22:00:00", 5);
  o.Wave = sim::Signal::kNoise;
  o.Amplitude = 3000;
  o.GpsLockAfter = 300;  // counted time first: the clock's quality and lock vary
  const Truth a = Write(o, 3630, "a.017");
  o = Sim(3, 50, "2026-12-15T23:10:00", 6);
  o.Wave = sim::Signal::kNoise;
  o.Amplitude = 3000;
  const Truth b = Write(o, 3610, "b.017");

  const Table rows = ParseCsv(Csv("b.017 a.017"));
  ASSERT_EQ(rows.size(), 6u);  // three channels, two days each
  const archive::Micros midnight = archive::FromCalendar({2026, 12, 16}).value();
  const archive::Micros period = 20'000;
  // Per day the samples, those locked, and the timing quality of each second (a recording's
  // records are the seconds the timing rule dates).
  int64_t samples[2] = {0, 0}, locked[2] = {0, 0};
  std::map<archive::Micros, int> seconds[2];
  for (const Truth* t : {&a, &b}) {
    for (size_t i = 0; i < t->Times.size(); ++i) {
      const int d = t->Times[i] >= midnight ? 1 : 0;
      ++samples[d];
      locked[d] += t->Quality[i] >= 90 ? 1 : 0;
      seconds[d][t->Times[i] / 1'000'000] = t->Quality[i];
    }
  }
  double quality[2] = {0, 0};
  for (int d : {0, 1}) {
    for (const auto& [second, q] : seconds[d]) quality[d] += q;
    quality[d] /= static_cast<double>(seconds[d].size());
  }
  const double gap = (b.Times.front() - (a.Times.back() + period)) / 1e6;
  const double dayOneSpan = (midnight - a.Times.front()) / 1e6;
  // The gaps at the day's edges count, as the field counts them.
  const double before = (a.Times.front() - (midnight - 86'400'000'000)) / 1e6;
  const double after = (midnight + 86'400'000'000 - (b.Times.back() + period)) / 1e6;
  for (const auto& row : rows) {
    const int d = row.at("day") == "2026-12-16" ? 1 : 0;
    SCOPED_TRACE(row.at("target") + " " + row.at("day"));
    EXPECT_EQ(row.at("day"), d == 0 ? "2026-12-15" : "2026-12-16");
    EXPECT_EQ(Number(row, "num_samples"), samples[d]);
    EXPECT_EQ(row.at("num_gaps"), d == 0 ? "2" : "1");
    EXPECT_NEAR(Number(row, "max_gap"), d == 0 ? std::max(gap, before) : after, 1e-6);
    EXPECT_EQ(row.at("num_overlaps"), "0");
    EXPECT_NEAR(Number(row, "percent_availability_day"), 100.0 * samples[d] / (86400 * 50), 1e-4);
    const double span = d == 0 ? dayOneSpan : (b.Times.back() + period - midnight) / 1e6;
    EXPECT_NEAR(Number(row, "percent_availability_span"), 100.0 * samples[d] / 50 / span, 1e-4);
    EXPECT_NEAR(Number(row, "timing_quality"), quality[d], 1e-3);
    // Of the day's time.
    EXPECT_NEAR(Number(row, "percent_clock_locked"), 100.0 * locked[d] / 50 / 86400, 1e-4);
    EXPECT_EQ(row.at("num_clipped"), "0");
    EXPECT_EQ(row.at("dead_channel"), "false");
    // The root mean square with the channel's offset in it; about the mean, sigma.
    const double mean = Number(row, "sample_mean"), stdev = Number(row, "sample_stdev");
    EXPECT_NEAR(stdev, 1000, 30);
    EXPECT_NEAR(Number(row, "sample_rms"), std::sqrt(mean * mean + stdev * stdev), 0.01);
    // Hours without a gap: 22:00 and 23:10, both on the first day; white noise of sigma 1000.
    EXPECT_EQ(row.at("psd_segments"), d == 0 ? "2" : "0");
    if (d == 0) {
      EXPECT_NEAR(Number(row, "psd_median_1_10hz_db"), 10 * std::log10(2 * 1000.0 * 1000 / 50), 1);
    }
    EXPECT_EQ(row.at("psd_unit"), "COUNTS");
    EXPECT_EQ(row.at("psd_above_nhnm_db"), "");
  }

  // A file given twice: an overlap, and its samples counted again as the field counts every
  // record read; the time, the clock and the spectra as they were.
  Table twice = ParseCsv(Csv("a.017 b.017 a.017"));
  ASSERT_EQ(twice.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const bool first = rows[i].at("day") == "2026-12-15";
    EXPECT_EQ(twice[i].at("num_overlaps"), first ? "1" : "0");
    EXPECT_EQ(Number(twice[i], "num_samples"),
              Number(rows[i], "num_samples") + (first ? a.Times.size() : 0));
    for (const char* changed : {"num_overlaps", "num_samples", "sample_mean", "sample_median",
                                "sample_rms", "sample_stdev"}) {
      twice[i][changed] = rows[i].at(changed);
    }
    EXPECT_EQ(twice[i], rows[i]);
  }

  // The miniSEED of the same recordings tells the same, its clock in blockette 1001 of each
  // record: the timing quality the mean over its records, which are not the recording's seconds
  // (ObspyAgreesOnEveryMetricName checks it against the field's own).
  ASSERT_EQ(Kuvo(dir, "mseed a.017 b.017 --out ms").Status, 0);
  std::string files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir / "ms")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("XX.K017..SH", 0) == 0) files += " ms/" + name;  // not the health streams
  }
  Table fromMseed = ParseCsv(Csv(files));
  ASSERT_EQ(fromMseed.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NEAR(Number(fromMseed[i], "timing_quality"), Number(rows[i], "timing_quality"), 1);
    fromMseed[i]["timing_quality"] = rows[i].at("timing_quality");
    EXPECT_EQ(fromMseed[i], rows[i]);
  }

  // With a sensor the median is in acceleration and set against the models.
  const CommandResult j = Kuvo(dir, "qc a.017 b.017 --json --sensor geophone:4.5:0.7:28.8");
  ASSERT_EQ(j.Status, 0) << j.Err;
  const nlohmann::json json = nlohmann::json::parse(j.Out);
  ASSERT_EQ(json.size(), 6u);
  EXPECT_EQ(json[0]["psd_unit"], "M/S**2");
  const double low = json[0]["psd_above_nlnm_db"], high = json[0]["psd_above_nhnm_db"];
  EXPECT_GT(low - high, 50);  // the models lie some 60 dB apart at 0.1-1 s
  EXPECT_NEAR(json[0]["psd_median_1_10hz_db"].get<double>() - low, -168, 5);
  EXPECT_TRUE(json[1]["psd_above_nhnm_db"].is_null());  // no segment on the second day
  EXPECT_EQ(json[0]["pct_above_nhnm"], 100.0);          // both hours, as their median
  EXPECT_EQ(json[0]["pct_below_nlnm"], 0.0);
  EXPECT_TRUE(json[1]["pct_above_nhnm"].is_null());
}

TEST_F(QcCliTest, ClippedSamplesADeadChannelAndCsvAsJson) {
  // K018: nothing but its offset (dead); K019: a sine beyond full scale (clipped).
  sim::SimOptions dead = Sim(1, 100, "2026-12-15T12:00:00", 7);
  dead.DeviceNo = "018";
  dead.Amplitude = 0;
  dead.NoiseCounts = 0;
  Write(dead, 120, "dead.018");
  sim::SimOptions loud = Sim(1, 100, "2026-12-15T12:00:00", 8);
  loud.DeviceNo = "019";
  loud.Amplitude = 9'000'000;
  Write(loud, 120, "loud.019");
  ASSERT_EQ(Kuvo(dir, "decode loud.019 --samples loud.txt").Status, 0);
  int64_t clipped = 0;
  for (const std::vector<int32_t>& row : ReadSamples(dir / "loud.txt")) {
    clipped += row[0] == kConverterMax || row[0] == kConverterMin ? 1 : 0;
  }
  ASSERT_GT(clipped, 1000);

  const std::string csv = Csv("dead.018 loud.019");
  const Table rows = ParseCsv(csv);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("target"), "XX.K018..EHZ");
  EXPECT_EQ(rows[0].at("dead_channel"), "true");
  EXPECT_EQ(rows[0].at("sample_stdev"), "0.0");
  EXPECT_EQ(rows[0].at("sample_rms"), "12000.0");
  EXPECT_EQ(rows[0].at("sample_min"), "12000");
  EXPECT_EQ(rows[0].at("sample_median"), "12000.0");
  EXPECT_EQ(rows[0].at("num_clipped"), "0");
  EXPECT_EQ(rows[1].at("target"), "XX.K019..EHZ");
  EXPECT_EQ(rows[1].at("dead_channel"), "false");
  EXPECT_EQ(Number(rows[1], "num_clipped"), clipped);
  EXPECT_EQ(Number(rows[1], "sample_max"), kConverterMax);
  EXPECT_EQ(Number(rows[1], "sample_min"), kConverterMin);
  // Under an hour: no PSD segment, the fields empty.
  EXPECT_EQ(rows[1].at("psd_segments"), "0");
  EXPECT_EQ(rows[1].at("psd_median_1_10hz_db"), "");

  // JSON: the same rows, the same names in the same order, null where CSV is empty.
  const CommandResult j = Kuvo(dir, "qc dead.018 loud.019 --json");
  ASSERT_EQ(j.Status, 0) << j.Err;
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(j.Out);
  ASSERT_EQ(json.size(), rows.size());
  const std::string header = csv.substr(0, csv.find('\n'));
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string names;
    for (auto it = json[i].begin(); it != json[i].end(); ++it) {
      names += (names.empty() ? "" : ",") + it.key();
      const std::string text = it->is_null()     ? ""
                               : it->is_string() ? it->get<std::string>()
                                                 : it->dump();
      EXPECT_EQ(text, rows[i].at(it.key())) << it.key();
    }
    EXPECT_EQ(names, header);
  }
  EXPECT_EQ(json[0]["dead_channel"], true);

  // Refusals as kuvo psd's.
  const CommandResult none = Kuvo(dir, "qc");
  EXPECT_EQ(none.Status, 2);
  const CommandResult missing = Kuvo(dir, "qc missing.017");
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Err.find("missing.017: no such file"), std::string::npos) << missing.Err;
}

TEST_F(QcCliTest, StateOfHealthChannelsGetTheMetricsThatApplyToThem) {
  // The recorder's time shift (LCE) and satellites (GNS), as kuvo mseed writes them: a constant
  // count of satellites is no dead channel, and neither has a spectrum in acceleration.
  sim::SimOptions o = Sim(1, 50, "2026-12-15T12:00:00", 9);
  Write(o, 120, "a.017");
  ASSERT_EQ(Kuvo(dir, "mseed a.017 --out ms").Status, 0);
  const CommandResult r = Kuvo(dir,
                               "qc ms/XX.K017..GNS.a.017.mseed ms/XX.K017..LCE.a.017.mseed "
                               "ms/XX.K017..SHZ.a.017.mseed --sensor geophone:4.5:0.7:28.8 "
                               "--gain 16");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Table rows = ParseCsv(r.Out);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at("target"));
    const bool health = row.at("target") != "XX.K017..SHZ";
    EXPECT_EQ(row.at("num_samples"), health ? "120" : "6000");
    for (const char* seismic : {"num_clipped", "dead_channel", "psd_unit", "psd_segments"}) {
      EXPECT_EQ(row.at(seismic).empty(), health) << seismic;
    }
    EXPECT_FALSE(row.at("sample_rms").empty());
  }
  EXPECT_EQ(rows[0].at("sample_min"), "7");  // GNS: seven satellites all along
  // kuvo psd names them and writes no spectrum of them.
  const CommandResult psd = Kuvo(dir, "psd ms/XX.K017..GNS.a.017.mseed --json");
  EXPECT_EQ(psd.Status, 1);
  EXPECT_NE(psd.Err.find("XX.K017..GNS: it carries no ground motion"), std::string::npos)
      << psd.Err;
}

TEST_F(QcCliTest, WithASensorTheShareOfTheSegmentsAboveTheNhnmAndBelowTheNlnm) {
  // Back to back through a 4.5 Hz geophone at gain 64: two hours of noise between the models,
  // an hour of a count's noise (9 dB below the NLNM), an hour 20 dB above the NHNM.
  // Half-overlapping hours starting every 30 min make 7 segments: the one over 2-3 h below the
  // NLNM, those over 2.5-3.5 h and 3-4 h above the NHNM, the median between the two.
  struct Hour {
    const char* Start;
    int32_t Seconds;
    double Amplitude, NoiseCounts;
  };
  const Hour hours[] = {{"2026-12-17T00:00:00", 7200, 1000, 40},
                        {"2026-12-17T02:00:00", 3600, 0, 1},
                        {"2026-12-17T03:00:00", 3600, 100'000, 40}};
  std::string files;
  for (const Hour& h : hours) {
    sim::SimOptions o = Sim(1, 50, h.Start, 20 + files.size());
    o.Wave = sim::Signal::kNoise;
    o.Amplitude = h.Amplitude;
    o.NoiseCounts = h.NoiseCounts;
    o.Gain = 64;
    const std::string name = std::to_string(files.size()) + ".017";
    Write(o, h.Seconds, name);
    files += " " + name;
  }
  const Table rows = ParseCsv(Csv(files + " --sensor geophone:4.5:0.7:28.8"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("psd_segments"), "7");
  EXPECT_LT(Number(rows[0], "psd_above_nhnm_db"), 0);  // the median alone passes the day
  EXPECT_GT(Number(rows[0], "psd_above_nlnm_db"), 0);
  EXPECT_EQ(rows[0].at("pct_above_nhnm"), "28.5714");  // 2 of 7
  EXPECT_EQ(rows[0].at("pct_below_nlnm"), "14.2857");  // 1 of 7

  // In counts the models do not apply: the shares are empty as the distances are.
  const Table counts = ParseCsv(Csv(files));
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].at("pct_above_nhnm"), "");
  EXPECT_EQ(counts[0].at("pct_below_nlnm"), "");
}

}  // namespace
}  // namespace kuvo::quality
