// Probabilistic PSDs of the simulated recorder's signals read back as recordings: white noise
// at its known level in counts and through a geophone in acceleration, a sine at its period,
// segments that never span a gap.
#include "quality/ppsd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <tuple>

#include "archive/stationxml.h"
#include "quality/ppsd_input.h"
#include "sim/simulator.h"

namespace kuvo::quality {
namespace {

namespace fs = std::filesystem;

// A recording of the simulated recorder (one channel, its header block first), as a file.
fs::path Recording(sim::SimOptions o, int32_t seconds) {
  o.ChannelCount = 1;
  o.Header = true;
  const fs::path file =
      fs::path(::testing::TempDir()) /
      ("ppsd." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  const std::vector<uint8_t> bytes = sim::Simulator(o).Generate(seconds);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return file;
}

// Each segment's averaged PSD of the recording's one channel, and the collection.
struct Result {
  std::vector<std::vector<double>> Segments;
  std::vector<double> Periods;
  double Rate = 0;
  std::unique_ptr<PpsdCollection> All;

  // The mean over the segments at period bin b.
  double Mean(size_t b) const {
    double sum = 0;
    for (const auto& s : Segments) sum += s[b];
    return sum / Segments.size();
  }
};

Result Read(const fs::path& file, const response::SensorResponse& sensor) {
  Result r;
  r.All = std::make_unique<PpsdCollection>(sensor);
  r.All->OnSegment([&](const std::string&, Micros, std::span<const double> db) {
    r.Segments.emplace_back(db.begin(), db.end());
  });
  const PpsdReading reading = AddRecording(
      file, {},
      [](const archive::RecordingParameters& p, std::string&) {
        return archive::CodesFor(p, archive::CodeSettings{});
      },
      *r.All);
  EXPECT_EQ(reading.Failure, "");
  EXPECT_EQ(r.All->Channels().size(), 1u);
  const ChannelPpsd& c = *r.All->Channels().begin()->second.Ppsd;
  r.Periods = c.Periods().Centre;
  r.Rate = c.Rate();
  return r;
}

// The octave around `period` holds this many Welch bins of a segment: enough to average over.
bool WellAveraged(double period, double rate) {
  const double window = std::exp2(std::floor(std::log2(3600 * rate / 4)));
  return window / rate / period >= 16;
}

sim::SimOptions Noise(int32_t rate, double sigma) {
  sim::SimOptions o;
  o.SampleRate = rate;
  o.Wave = sim::Signal::kNoise;
  o.Amplitude = 3 * sigma;  // the simulator's noise has a third of the amplitude as sigma
  o.NoiseCounts = 0;
  return o;
}

TEST(Ppsd, WhiteNoiseInCountsIsTwoSigmaSquaredOverTheRate) {
  const double sigma = 1000;
  const Result r = Read(Recording(Noise(100, sigma), 5460), response::SensorResponse());
  // An hour's segments half an hour apart in an hour and a half.
  ASSERT_EQ(r.Segments.size(), 2u);
  EXPECT_EQ(r.All->Unit(), "COUNTS");
  const double expected = 10 * std::log10(2 * (sigma * sigma + 1.0 / 12) / 100);
  int checked = 0;
  for (size_t b = 0; b < r.Periods.size(); ++b) {
    if (!WellAveraged(r.Periods[b], r.Rate)) continue;
    EXPECT_NEAR(r.Mean(b), expected, 1.0) << r.Periods[b] << " s";
    ++checked;
  }
  EXPECT_GT(checked, 60);  // 0.02 s to beyond 30 s
  // The median from the histogram of 1 dB bins agrees.
  const auto median = r.All->Channels().begin()->second.Ppsd->Percentile(50);
  EXPECT_NEAR(median[40].value_or(0), expected, 1.5);
}

TEST(Ppsd, WhiteNoiseThroughAGeophoneInAcceleration) {
  const double sigma = 1000;
  const response::SensorResponse geophone = response::SensorResponse::Geophone(4.5, 0.7, 28.8);
  const Result r = Read(Recording(Noise(100, sigma), 5460), geophone);
  EXPECT_EQ(r.All->Unit(), "M/S**2");
  const double countsPerVolt = archive::CountsPerVolt(16);
  // Counts as ground acceleration: divided by the response in counts per m/s, times (2 pi f)^2.
  auto expected = [&](double hz) {
    const double w0 = 2 * std::numbers::pi * 4.5;
    const std::complex<double> s(0, 2 * std::numbers::pi * hz);
    const double h = 28.8 * countsPerVolt * std::abs(s * s / (s * s + 2 * 0.7 * w0 * s + w0 * w0));
    return 10 * std::log10(2 * sigma * sigma / 100 * std::norm(s) / (h * h));
  };
  int checked = 0;
  for (size_t b = 0; b < r.Periods.size(); ++b) {
    if (!WellAveraged(r.Periods[b], r.Rate)) continue;
    // The full octave around the period (up to the Nyquist frequency), averaged in dB over evenly
    // spaced frequencies as the Welch bins are.
    const double lo = 1 / (r.Periods[b] * std::sqrt(2.0));
    const double hi = std::min(std::sqrt(2.0) / r.Periods[b], r.Rate / 2);
    double sum = 0;
    const int n = 1000;
    for (int i = 0; i < n; ++i) sum += expected(lo + (hi - lo) * (i + 0.5) / n);
    EXPECT_NEAR(r.Mean(b), sum / n, 1.5) << r.Periods[b] << " s";
    ++checked;
  }
  EXPECT_GT(checked, 60);
}

TEST(Ppsd, ASineStandsOutAroundItsPeriod) {
  sim::SimOptions o;
  o.SampleRate = 50;
  o.Wave = sim::Signal::kSine;
  o.Frequency = 2;  // 0.5 s
  o.Amplitude = 100'000;
  const Result r = Read(Recording(o, 3700), response::SensorResponse());
  ASSERT_EQ(r.Segments.size(), 1u);
  // Below the long periods, where the taper's leakage of the strong line lifts the few bins
  // of each octave, the PSD is the noise's except in the octaves that hold the line: one
  // octave of centres, around 0.5 s, with the peak within half an octave of it.
  std::vector<double> quiet;
  for (size_t b = 0; b < r.Periods.size(); ++b) {
    if (r.Periods[b] < 5) quiet.push_back(r.Segments[0][b]);
  }
  std::nth_element(quiet.begin(), quiet.begin() + quiet.size() / 2, quiet.end());
  const double background = quiet[quiet.size() / 2];
  double shortest = 0, longest = 0, peak = 0, peakDb = -1e9;
  for (size_t b = 0; b < r.Periods.size() && r.Periods[b] < 5; ++b) {
    const double db = r.Segments[0][b];
    if (db > peakDb) std::tie(peak, peakDb) = std::pair(r.Periods[b], db);
    if (db < background + 0.5) continue;
    if (shortest == 0) shortest = r.Periods[b];
    longest = r.Periods[b];
  }
  EXPECT_NEAR(std::log2(std::sqrt(shortest * longest) / 0.5), 0, 0.125);
  EXPECT_NEAR(std::log2(longest / shortest), 1, 0.13);
  EXPECT_LE(std::abs(std::log2(peak / 0.5)), 0.5);
  EXPECT_GT(peakDb, background + 3);
}

TEST(Ppsd, SegmentsNeverSpanAGap) {
  // 100 minutes with a minute missing after 40: neither run holds an hour.
  sim::SimOptions o = Noise(50, 100);
  o.Fault.LostSeconds = {};
  for (int64_t s = 2400; s < 2460; ++s) o.Fault.LostSeconds.push_back(s);
  const Result gap = Read(Recording(o, 6000), response::SensorResponse());
  EXPECT_EQ(gap.Segments.size(), 0u);
  // Samples one by one: a sample late by more than half a period starts a new run.
  ChannelPpsd c(
      50, [](double) { return 1.0; }, PpsdSettings{.SegmentSeconds = 10});
  for (int i = 0; i < 499; ++i) c.Add(i * 20'000, i % 7);
  c.Add(499 * 20'000 + 10'001, 0);
  EXPECT_EQ(c.Segments(), 0);
  for (int i = 0; i < 499; ++i) c.Add(500 * 20'000 + i * 20'000 + 10'001, i % 5);
  EXPECT_EQ(c.Segments(), 1);
  EXPECT_EQ(c.FirstSegmentStart(), 499 * 20'000 + 10'001);
}

TEST(Ppsd, PowerToAcceleration) {
  // A flat 28.8 V per m/s sensor on 1000 counts per volt: a count^2/Hz at 1/(2 pi) Hz is
  // (1 / 28,800)^2 (m/s^2)^2/Hz; 4 times that at twice the frequency; counts stay counts.
  const auto factor = GroundMotionFactor(response::SensorResponse::Flat(28.8), 1000);
  const double f = 1 / (2 * std::numbers::pi);
  EXPECT_NEAR(factor(f) * 28800.0 * 28800.0, 1, 1e-12);
  EXPECT_NEAR(factor(2 * f) / factor(f), 4, 1e-12);
  EXPECT_EQ(GroundMotionFactor(response::SensorResponse(), 1000)(5), 1);
  // An accelerometer is taken as it is; a displacement sensor twice differentiated.
  EXPECT_NEAR(GroundMotionFactor(response::SensorResponse::Flat(2, "M/S**2"), 1)(3), 0.25, 1e-12);
  EXPECT_NEAR(GroundMotionFactor(response::SensorResponse::Flat(1, "M"), 1)(f), 1, 1e-12);
}

}  // namespace
}  // namespace kuvo::quality
