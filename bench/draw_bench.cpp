// Time to draw one second of the largest stream (800 sps, 3 channels) on the window's own
// canvas, a QImage of the default plot area (997x577). Goal: under 5 ms per second.
// Run: build/release/bench/bench_draw (see bench/README.md)
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "monitor/plot_model.h"
#include "monitor/ui/qimage_canvas.h"

namespace {

using kuvo::monitor::PlotModel;

constexpr int32_t kRate = 800;
constexpr int32_t kChannels = 3;

// A plot window of a 1 Hz sine with slight noise on every channel, as the simulated recorder
// sends it; or of strong noise, whose every segment is a long line (the dearest to draw).
void FillWindow(kuvo::stream::StreamState& s, bool strongNoise) {
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0, strongNoise ? 100'000 : 40);
  const int32_t rows = s.PlotSeconds * kRate;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < kChannels; ++c) {
      const double wave =
          strongNoise ? 0 : 200'000.0 / (c + 1) * std::sin(2 * std::numbers::pi * r / kRate);
      s.SampleBuffer[r * kChannels + c] =
          static_cast<int32_t>(12'000 * (1 - c) + wave + noise(random));
      s.SecondMarks[r * kChannels + c] = c == 0 && r % kRate == 0;
    }
  }
}

// Draws second after second of windows of plotSeconds seconds; each window begins with a
// cleared image, so a one-second window shows the dearest case.
void DrawSecond(benchmark::State& state) {
  kuvo::stream::StreamState s;
  s.ChannelCount = kChannels;
  s.SampleRate = kRate;
  kuvo::monitor::FormState form;
  kuvo::monitor::ui::QImageCanvas canvas;
  canvas.EnsureSize(QSize(997, 577));
  PlotModel plot(s, form, canvas, kuvo::monitor::PlotGeometry{});
  plot.InitParams();
  s.ResetForRun();
  s.HeaderPending = false;  // past the run's first window, as for most of a run
  s.PlotSeconds = static_cast<int32_t>(state.range(0));
  plot.StartRun();
  FillWindow(s, state.range(1) != 0);
  for (auto _ : state) {
    // As when the second's last block has arrived: the window holds the seconds so far.
    s.SampleFill = (s.PlotSecond + 1) * kRate * kChannels;
    plot.SecondComplete();
  }
  benchmark::DoNotOptimize(canvas.Image().constBits());
  if (plot.PlotWidth != 997 || plot.PlotHeight != 577 || plot.LaneHalf != 96) {
    state.SkipWithError("not the default plot area");
  }
}
BENCHMARK(DrawSecond)
    ->ArgNames({"plot_seconds", "noise"})
    ->ArgsProduct({{8, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
