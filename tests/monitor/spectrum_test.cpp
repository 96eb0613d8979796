// The monitor's live spectrum: the samples it keeps, the PSD it computes from them, the worker
// that computes it, and the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "monitor/spectrum_plot.h"
#include "monitor/spectrum_worker.h"

namespace kuvo::monitor {
namespace {

stream::StreamState RunAt(int32_t rate, int32_t gain = 16) {
  stream::StreamState s;
  s.SampleRate = rate;
  s.Gain = gain;
  return s;
}

// Five minutes of three channels at 100 sps: white noise of sigma 100 and 10000, and a 2 Hz
// sine of amplitude 5000 over noise of sigma 10.
SpectrumInput Fixture(SpectrumBuffer& buffer, stream::StreamState& s) {
  std::mt19937 random(8);
  std::normal_distribution<double> gauss;
  for (int64_t i = 0; i < 300 * s.SampleRate; ++i) {
    ++s.GoodBlocks;
    const double t = static_cast<double>(i) / s.SampleRate;
    const int32_t row[3] = {
        static_cast<int32_t>(std::lround(100 * gauss(random))),
        static_cast<int32_t>(std::lround(10000 * gauss(random))),
        static_cast<int32_t>(
            std::lround(5000 * std::sin(2 * std::numbers::pi * 2 * t) + 10 * gauss(random)))};
    buffer.Add(s, row);
  }
  return buffer.Snapshot();
}

TEST(SpectrumTest, WhiteNoiseGivesTwoSigmaSquaredOverTheRateAndASineItsPeriod) {
  stream::StreamState s = RunAt(100);
  SpectrumBuffer buffer;
  const SpectrumInput input = Fixture(buffer, s);
  SpectrumCalculator counts{response::SensorResponse()};
  const SpectrumCurves c = counts.Compute(input);
  EXPECT_FALSE(c.Acceleration);
  EXPECT_DOUBLE_EQ(c.Seconds, 300);
  EXPECT_DOUBLE_EQ(c.WindowSeconds, 20.48);
  EXPECT_EQ(c.Windows, 55);
  ASSERT_EQ(c.Db.size(), 3u);
  EXPECT_NEAR(c.Periods.front(), 0.02, 1e-9);
  EXPECT_NEAR(c.Periods.back(), 20.48, 1e-6);
  for (auto [channel, sigma] : {std::pair{0, 100.0}, {1, 10000.0}}) {
    const double expected = 10 * std::log10(2 * sigma * sigma / 100);
    for (size_t i = 0; i < c.Periods.size(); ++i) {
      // Up to a quarter of the window, where an octave holds a dozen Welch bins or more: five
      // minutes are some 15 independent windows, so a period's spread is about 0.3 dB.
      if (c.Periods[i] > 5.12) continue;
      EXPECT_NEAR(c.Db[channel][i], expected, 1.0)
          << "channel " << channel << " at " << c.Periods[i] << " s";
    }
  }
  const auto peak = std::max_element(c.Db[2].begin(), c.Db[2].end()) - c.Db[2].begin();
  EXPECT_NEAR(std::log2(c.Periods[peak] / 0.5), 0, 0.5) << c.Periods[peak];

  // Through a sensor, in acceleration with the run's gain: a gain of 16 is 24.1 dB less ground
  // motion than a gain of 1 for the same counts.
  SpectrumCalculator flat{response::SensorResponse::Flat(28.8)};
  const SpectrumCurves at16 = flat.Compute(input);
  SpectrumInput gain1 = input;
  gain1.Gain = 1;
  const SpectrumCurves at1 = flat.Compute(gain1);
  EXPECT_TRUE(at16.Acceleration);
  for (size_t i = 0; i < at16.Periods.size(); ++i) {
    EXPECT_NEAR(at1.Db[1][i] - at16.Db[1][i], 20 * std::log10(16), 1e-6);
  }
}

TEST(SpectrumTest, OnlyTheLastMinutesAreKeptAndOtherParametersStartAfresh) {
  stream::StreamState s = RunAt(100);
  SpectrumBuffer buffer;
  // Twenty minutes of a ramp: the last five stay, oldest first, in memory of five minutes.
  for (int32_t i = 0; i < 20 * 60 * 100; ++i) {
    ++s.GoodBlocks;
    const int32_t row[3] = {i, -i, 2 * i};
    buffer.Add(s, row);
  }
  EXPECT_EQ(buffer.Capacity(), 30000);
  EXPECT_EQ(buffer.Held(), 30000);
  SpectrumInput in = buffer.Snapshot();
  ASSERT_EQ(in.Channels.size(), 3u);
  ASSERT_EQ(in.Channels[0].size(), 30000u);
  EXPECT_EQ(in.Channels[0].front(), 120000 - 30000);
  EXPECT_EQ(in.Channels[0].back(), 119999);
  EXPECT_EQ(in.Channels[1].back(), -119999);
  EXPECT_EQ(in.Rows, 120000);
  EXPECT_TRUE(std::is_sorted(in.Channels[0].begin(), in.Channels[0].end()));

  const struct {
    const char* what;
    void (*change)(stream::StreamState&);
  } changes[] = {
      {"rate", [](stream::StreamState& r) { r.SampleRate = 200; }},
      {"gain", [](stream::StreamState& r) { r.Gain = 32; }},
      {"high pass", [](stream::StreamState& r) { r.HighPassOn = true; }},
      {"new run", [](stream::StreamState& r) { r.GoodBlocks = 1; }},
  };
  for (const auto& c : changes) {
    stream::StreamState changed = s;
    c.change(changed);
    SpectrumBuffer b = buffer;
    const int32_t row[3] = {1, 2, 3};
    b.Add(changed, row);
    EXPECT_EQ(b.Held(), 1) << c.what;
    EXPECT_EQ(b.Snapshot().Channels[2], std::vector<int32_t>{3}) << c.what;
  }
  SpectrumBuffer one = buffer;
  const int32_t single[1] = {5};
  one.Add(s, single);
  EXPECT_EQ(one.Snapshot().Channels.size(), 1u);

  // A rate far beyond the recorder's still holds no more than the bound.
  SpectrumBuffer fast;
  const stream::StreamState high = RunAt(20000);
  fast.Add(high, single);
  EXPECT_EQ(fast.Capacity(), kSpectrumMostSamples);

  // Less than one window: no curve yet, but what is held and needed.
  SpectrumBuffer early;
  for (int i = 0; i < 1000; ++i) early.Add(s, single);
  const SpectrumCurves none =
      SpectrumCalculator(response::SensorResponse()).Compute(early.Snapshot());
  EXPECT_TRUE(none.Periods.empty());
  EXPECT_DOUBLE_EQ(none.Seconds, 10);
  EXPECT_DOUBLE_EQ(none.WindowSeconds, 20.48);
}

TEST(SpectrumTest, TheWorkerKeepsUpWithTheDataAndShowsTheNewestSnapshot) {
  std::mutex mutex;
  std::vector<int64_t> shown;
  stream::StreamState s = RunAt(800);
  SpectrumBuffer buffer;
  {
    SpectrumWorker worker(response::SensorResponse(), [&](SpectrumCurves c) {
      std::lock_guard<std::mutex> lock(mutex);
      shown.push_back(c.Rows);
      EXPECT_EQ(c.Db.size(), c.Rows >= 16384 ? 3u : 0u);
    });
    // Ten minutes at 800 sps, a snapshot every five seconds as the window takes them.
    std::mt19937 random(1);
    std::uniform_int_distribution<int32_t> noise(-1000, 1000);
    for (int64_t i = 1; i <= 600 * 800; ++i) {
      ++s.GoodBlocks;
      const int32_t row[3] = {noise(random), noise(random), noise(random)};
      buffer.Add(s, row);
      if (i % (5 * 800) == 0) worker.Submit(buffer.Snapshot());
    }
    while (!worker.Idle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    worker.Submit(buffer.Snapshot());  // one left waiting when the worker goes
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  // A snapshot that waited behind a newer one was skipped, never the newest.
  EXPECT_GE(shown.back(), 600 * 800 - 5 * 800);
  EXPECT_EQ(buffer.Held(), 300 * 800);
}

TEST(SpectrumTest, ThePictureDrawsEachValueAtItsHeightAndTheModelsOnlyInAcceleration) {
  SpectrumCurves c;
  c.Rate = 100;
  c.Periods = {0.02, 0.2, 2, 20, 40};
  c.Db = {{40, 40, NAN, 40, 40}};
  for (bool acceleration : {false, true}) {
    c.Acceleration = acceleration;
    if (acceleration) c.Db[0] = {-120, -120, NAN, -120, -120};
    const SpectrumPicture p = DrawSpectrum(c, 800, 500, 14);
    const std::string label = acceleration ? "-120" : "40";
    const auto text = std::find_if(p.Texts.begin(), p.Texts.end(),
                                   [&](const PictureText& t) { return t.Text == label; });
    ASSERT_NE(text, p.Texts.end()) << label;
    // The frame is the black line; the key lies right of it.
    int right = 0;
    for (const PictureLine& line : p.Lines) {
      if (line.Colour == colours::kBlack) {
        for (const Point& point : line.Points) right = std::max(right, point.X);
      }
    }
    std::vector<const PictureLine*> curve, models;
    for (const PictureLine& line : p.Lines) {
      const bool inside = std::all_of(line.Points.begin(), line.Points.end(),
                                      [&](const Point& point) { return point.X <= right; });
      if (line.Colour == colours::kSpectrumChannel[0] && inside) curve.push_back(&line);
      const bool model =
          line.Colour == colours::kHighNoiseModel || line.Colour == colours::kLowNoiseModel;
      if (model && inside) models.push_back(&line);
    }
    // Broken at the missing value.
    ASSERT_EQ(curve.size(), 2u) << acceleration;
    for (const PictureLine* line : curve) {
      for (const Point& point : line->Points) EXPECT_EQ(point.Y, text->Y) << acceleration;
    }
    ASSERT_EQ(models.size(), acceleration ? 2u : 0u);
    if (acceleration) {
      // Drawn apart, and named in the key in the same styles.
      EXPECT_NE(models[0]->Colour, models[1]->Colour);
      EXPECT_NE(models[0]->Dashed, models[1]->Dashed);
      for (const char* name : {"NHNM", "NLNM"}) {
        EXPECT_TRUE(std::any_of(p.Texts.begin(), p.Texts.end(), [&](const PictureText& t) {
          return t.Text == name;
        })) << name;
      }
    }
  }
}

// What the line under the picture says: the windows counted in singular and plural, the data
// that stopped and why, a sensor that was refused said plainly.
TEST(SpectrumTest, TheStatusCountsTellsWhyTheDataStoppedAndARefusedSensor) {
  SpectrumCurves c;
  c.Rate = 800;
  c.Periods = {0.1, 1};
  c.Seconds = 20.48;
  c.WindowSeconds = 20.48;
  c.Windows = 1;
  EXPECT_EQ(SpectrumStatus(c, "", ""),
            "Last 20 s at 800 sps: 1 window of 20.48 s. Counts: no sensor set (--sensor).");
  c.Windows = 55;
  c.Seconds = 300;
  const std::string refused =
      "--sensor: 'bogus:1:2' is no sensor: give geophone:F0:DAMPING:"
      "SENSITIVITY, flat:SENSITIVITY, paz:FILE or none";
  EXPECT_EQ(SpectrumStatus(c, "", refused),
            "Last 5 min 0 s at 800 sps: 55 windows of 20.48 s. Counts: the sensor given with "
            "--sensor is not used: 'bogus:1:2' is no sensor: give geophone:F0:DAMPING:"
            "SENSITIVITY, flat:SENSITIVITY, paz:FILE or none.");

  using acquisition::RunState;
  const struct {
    RunState Run;
    std::string Status;
    std::string Note;
  } runs[] = {
      {RunState::kStreaming, "  Connected to KUVO ... ", ""},
      {RunState::kReady, "  Check Port No.", "Data stopped: the run ended (STOP)."},
      {RunState::kReconnecting,
       " Port lost: /dev/ttyUSB0: device gone - waiting for the port to come back... ",
       "Data stopped: Port lost: /dev/ttyUSB0: device gone - waiting for the port to come "
       "back...."},
      {RunState::kWaiting, "  waiting for KUVO... ",
       "Data stopped: a new run waits for the recorder."},
  };
  for (const auto& r : runs) EXPECT_EQ(SpectrumDataNote(r.Run, r.Status, true), r.Note);
  EXPECT_EQ(SpectrumDataNote(RunState::kReady, "  Check Port No.", false), "");
  EXPECT_EQ(SpectrumStatus(c, "", "", "Data stopped: the run ended (STOP)."),
            "Data stopped: the run ended (STOP). The last 5 min 0 s before it at 800 sps: 55 "
            "windows of 20.48 s. Counts: no sensor set (--sensor).");
}

}  // namespace
}  // namespace kuvo::monitor
