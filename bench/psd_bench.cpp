// Probabilistic PSD of one channel for a day at 800 sps (69,120,000 samples, 47 hour-long
// segments): the samples fed one by one into the channel's PPSD, as the readers feed it; and
// an hour of a one-channel 800 sps recording read through the timing rule into it (kuvo psd),
// given per day; kuvo qc's daily metrics of the channel-day alone. Goal: a channel-day in under
// 10 s on one core.
// Run: build/release/bench/bench_psd (see bench/README.md)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "archive/channel_codes.h"
#include "quality/ppsd_input.h"
#include "sim/simulator.h"

namespace {

namespace fs = std::filesystem;
using kuvo::quality::ChannelPpsd;

constexpr int32_t kRate = 800;
constexpr int64_t kDay = 86'400;

void ChannelDay(benchmark::State& state) {
  const bool geophone = state.range(0) != 0;
  const kuvo::response::SensorResponse sensor =
      geophone ? kuvo::response::SensorResponse::Geophone(4.5, 0.7, 28.8)
               : kuvo::response::SensorResponse();
  for (auto _ : state) {
    ChannelPpsd ppsd(
        kRate, kuvo::quality::GroundMotionFactor(sensor, 16 * 4096000.0),
        geophone ? kuvo::quality::AccelerationSettings() : kuvo::quality::CountsSettings());
    // A cheap generator: the samples' making must not be what is measured.
    std::minstd_rand random(1);
    const int64_t period = 1'000'000 / kRate;
    for (int64_t i = 0; i < kDay * kRate; ++i) {
      ppsd.Add(i * period, static_cast<int32_t>(random() >> 16) - 16384);
    }
    if (ppsd.Segments() != 47) state.SkipWithError("not 47 segments");
    benchmark::DoNotOptimize(ppsd.Percentile(50));
  }
  state.counters["segments"] = 47;
}
BENCHMARK(ChannelDay)
    ->ArgName("geophone")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

// kuvo qc's daily metrics of the same channel-day without the spectra: what the metrics add.
void DayMetrics(benchmark::State& state) {
  for (auto _ : state) {
    kuvo::quality::ChannelDayMetrics metrics(kRate, std::nullopt);
    std::minstd_rand random(1);
    const int64_t period = 1'000'000 / kRate;
    const kuvo::quality::SampleClock clock{100, true};
    for (int64_t i = 0; i < kDay * kRate; ++i) {
      metrics.Add(i * period, static_cast<int32_t>(random() >> 16) - 16384, clock);
    }
    benchmark::DoNotOptimize(metrics.Days());
  }
}
BENCHMARK(DayMetrics)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// An hour of a one-channel recording at 800 sps, in a scratch directory removed at exit.
struct Recording {
  Recording() {
    std::random_device random;
    dir = fs::temp_directory_path() / ("kuvo-psd-bench-" + std::to_string(random()));
    fs::create_directories(dir);
    path = dir / "hour.017";
    kuvo::sim::SimOptions o;
    o.ChannelCount = 1;
    o.SampleRate = kRate;
    o.Header = true;
    o.Wave = kuvo::sim::Signal::kNoise;
    kuvo::sim::Simulator simulator(o);
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> bytes = simulator.Preamble();
    for (int32_t s = 0; s < 3600 + 2; ++s) {
      simulator.NextSecond(bytes);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
      bytes.clear();
    }
  }
  ~Recording() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path dir, path;
};

void RecordingHour(benchmark::State& state) {
  static const Recording recording;
  for (auto _ : state) {
    kuvo::quality::PpsdCollection all(kuvo::response::SensorResponse::Geophone(4.5, 0.7, 28.8));
    const kuvo::quality::PpsdReading r = kuvo::quality::AddRecording(
        recording.path, {},
        [](const kuvo::archive::RecordingParameters& p, std::string&) {
          return kuvo::archive::CodesFor(p, {});
        },
        all);
    if (!r.Failure.empty() || all.Channels().begin()->second.Ppsd->Segments() != 1) {
      state.SkipWithError("the hour was not read as one segment");
    }
  }
}
BENCHMARK(RecordingHour)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
