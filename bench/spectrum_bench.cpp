// One update of QuorMonitor's spectrum window at the highest rate: five minutes of three
// channels at 800 sps, the snapshot the window takes on its own thread, and the spectrum the
// worker computes from it (55 Welch windows of 16,384 samples a channel, through a geophone).
// Goal: the snapshot well under a frame (16 ms), the spectrum well under the 5 s between updates.
// Run: build/release/bench/bench_spectrum (see bench/README.md)
#include <benchmark/benchmark.h>

#include <random>

#include "monitor/spectrum_model.h"

namespace {

using kuvo::monitor::SpectrumBuffer;

SpectrumBuffer& FullBuffer() {
  static SpectrumBuffer buffer = [] {
    SpectrumBuffer b;
    kuvo::stream::StreamState s;
    s.SampleRate = 800;
    std::minstd_rand random(1);
    for (int i = 0; i < 300 * 800; ++i) {
      const int32_t row[3] = {static_cast<int32_t>(random() >> 16),
                              static_cast<int32_t>(random() >> 16),
                              static_cast<int32_t>(random() >> 16)};
      b.Add(s, row);
    }
    return b;
  }();
  return buffer;
}

void Snapshot(benchmark::State& state) {
  const SpectrumBuffer& buffer = FullBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(buffer.Snapshot());
}
BENCHMARK(Snapshot)->Unit(benchmark::kMillisecond);

void Spectrum(benchmark::State& state) {
  const kuvo::monitor::SpectrumInput input = FullBuffer().Snapshot();
  kuvo::monitor::SpectrumCalculator calculator(
      kuvo::response::SensorResponse::Geophone(4.5, 0.7, 28.8));
  for (auto _ : state) benchmark::DoNotOptimize(calculator.Compute(input));
}
BENCHMARK(Spectrum)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
