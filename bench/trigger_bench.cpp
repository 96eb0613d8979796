// The trigger's own cost, without reading files: a channel-day at 800 sps (69,120,000 samples)
// fed one by one into its channel's band-pass, STA/LTA and onsets, classic and recursive; and
// ten recorders' day (three channels each at 100 sps: 259,200,000 samples) with a burst every
// ten minutes on all of them, and the coincidence of the 30 channels' triggers. Every run is
// checked: a trigger a burst on every channel, an event a burst. Goal: a channel-day in seconds.
// Run: build/release/bench/bench_trigger (see bench/README.md)
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "detect/coincidence.h"
#include "detect/trigger_collection.h"

namespace {

using kuvo::detect::Micros;

constexpr int64_t kDay = 86'400;
constexpr int64_t kBurstEvery = 600;  // seconds

// Noise of about 100 counts on an offset, with a 4 s burst at 8 Hz every ten minutes: ten
// minutes of it made once and given again and again, so that the making is not what is
// measured.
struct Signal {
  Signal(int32_t rate, uint32_t seed, double delay) : Samples(kBurstEvery * rate) {
    std::minstd_rand random(seed);
    for (size_t i = 0; i < Samples.size(); ++i) {
      const double since = static_cast<double>(i) / rate - delay - 300;
      const double burst = since >= 0 && since < 4 ? 5000 * std::sin(50.265 * since) : 0;
      Samples[i] =
          12'000 + static_cast<int32_t>(random() >> 24) - 128 + static_cast<int32_t>(burst);
    }
  }
  int32_t At(int64_t i) const { return Samples[static_cast<size_t>(i) % Samples.size()]; }
  std::vector<int32_t> Samples;
};

void ChannelDay(benchmark::State& state) {
  constexpr int32_t kRate = 800;
  kuvo::detect::TriggerSettings settings;
  settings.Kind =
      state.range(0) ? kuvo::detect::Method::kClassic : kuvo::detect::Method::kRecursive;
  for (auto _ : state) {
    kuvo::detect::TriggerCollection all(settings);
    std::string why;
    kuvo::quality::SampleSink* channel = all.Channel("XX.K017..DHZ", kRate, 16, why);
    const Signal signal(kRate, 1, 0);
    const Micros period = 1'000'000 / kRate;
    for (int64_t i = 0; i < kDay * kRate; ++i) channel->Add(i * period, signal.At(i), {});
    const auto triggers = all.Finish();
    if (triggers.size() != kDay / kBurstEvery) state.SkipWithError("not a trigger a burst");
    benchmark::DoNotOptimize(triggers);
  }
  state.counters["samples"] = static_cast<double>(kDay * kRate);
}
BENCHMARK(ChannelDay)
    ->ArgName("classic")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

void TenRecordersDay(benchmark::State& state) {
  constexpr int32_t kRate = 100;
  for (auto _ : state) {
    kuvo::detect::TriggerCollection all{kuvo::detect::TriggerSettings{}};
    for (int r = 0; r < 10; ++r) {
      // A recorder's channels are read together, recorder after recorder, as from their files.
      std::vector<kuvo::quality::SampleSink*> channels;
      for (const char* c : {"Z", "N", "E"}) {
        std::string why;
        channels.push_back(
            all.Channel("XX.K0" + std::to_string(10 + r) + "..EH" + c, kRate, 16, why));
      }
      std::vector<Signal> signals;
      for (int c = 0; c < 3; ++c) signals.emplace_back(kRate, 10 * r + c, 0.2 * r);
      const Micros period = 1'000'000 / kRate;
      for (int64_t i = 0; i < kDay * kRate; ++i) {
        for (int c = 0; c < 3; ++c) channels[c]->Add(i * period, signals[c].At(i), {});
      }
    }
    kuvo::detect::Coincidence network(20, {});
    for (const kuvo::detect::Trigger& t : all.Finish()) network.Add(t);
    const auto events = network.Finish();
    if (events.size() != kDay / kBurstEvery) state.SkipWithError("not an event a burst");
    benchmark::DoNotOptimize(events);
  }
  state.counters["samples"] = static_cast<double>(30 * kDay * kRate);
}
BENCHMARK(TenRecordersDay)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
