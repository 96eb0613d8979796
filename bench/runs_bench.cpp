// Plain runs of data blocks against block by block (CaptureParameters::BlockRuns), in one
// binary: an hour of the simulated recorder at 800 sps with 3 channels and with 1, written as a
// data file (header block first), read by the recording reader alone (framing and decoding, the
// blocks handed to a reader that keeps nothing) and by kuvo info's reading (both readings of
// ReadRecording: the reader, the timing rule, the summary). Reported per byte of file and per
// data block. Goal of the runs: kuvo info at 1 GB/s or more on 800 sps x 3, 0.6 GB/s on one
// channel, on one core.
// Run: build/release/bench/bench_runs (see bench/README.md)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "archive/recording_summary.h"
#include "sim/simulator.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kSeconds = 3600;
constexpr int32_t kRate = 800;
constexpr int64_t kBlocks = int64_t{kSeconds} * kRate;

// An hour of recording with `channels` channels, in a scratch directory removed at exit.
class Hours {
 public:
  ~Hours() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  const fs::path& Of(int32_t channels) {
    if (dir_.empty()) {
      std::random_device random;
      dir_ = fs::temp_directory_path() / ("kuvo-runs-bench-" + std::to_string(random()));
      fs::create_directories(dir_);
    }
    fs::path& path = files_[channels];
    if (!path.empty()) return path;
    path = dir_ / ("hour" + std::to_string(channels) + ".017");
    kuvo::sim::SimOptions o;
    o.ChannelCount = channels;
    o.SampleRate = kRate;
    o.Header = true;
    const std::vector<uint8_t> bytes = kuvo::sim::Simulator(o).Generate(kSeconds);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  fs::path dir_;
  std::map<int32_t, fs::path> files_;
};

Hours& TheHours() {
  static Hours hours;
  return hours;
}

void Report(benchmark::State& state, const fs::path& file) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
  // Seconds a data block.
  state.counters["per_block"] = benchmark::Counter(
      static_cast<double>(kBlocks),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Takes the blocks and keeps nothing: what the reader costs.
struct Nothing : kuvo::archive::RecordingEvents {
  void DataBlock(const int32_t* samples, bool) override { good += samples != nullptr; }
  void DataBlocks(const int32_t*, int32_t blocks, int32_t) override { good += blocks; }
  int64_t good = 0;
};

// The recording reader alone: the stream reader, the block decoder and the hand-over.
void Reader(benchmark::State& state) {
  const auto channels = static_cast<int32_t>(state.range(0));
  const fs::path& file = TheHours().Of(channels);
  kuvo::archive::CaptureParameters capture;
  capture.BlockRuns = state.range(1) != 0;
  for (auto _ : state) {
    Nothing nothing;
    kuvo::archive::RecordingReader reader(nothing, capture);
    const std::string failure = kuvo::archive::ReadRecordingFile(file, reader);
    if (!failure.empty() || nothing.good != kBlocks) {
      return state.SkipWithError(("read " + std::to_string(nothing.good) + " blocks").c_str());
    }
  }
  Report(state, file);
}

// kuvo info FILE: both readings, the timing rule and the summary.
void Info(benchmark::State& state) {
  const auto channels = static_cast<int32_t>(state.range(0));
  const fs::path& file = TheHours().Of(channels);
  kuvo::archive::CaptureParameters capture;
  capture.BlockRuns = state.range(1) != 0;
  for (auto _ : state) {
    const kuvo::archive::RecordingSummary s = kuvo::archive::ReadRecording(file, capture);
    if (!s.Failure.empty() || s.GoodBlocks != kBlocks || s.TimeMessageBlocks != kBlocks ||
        s.Gaps != 0) {
      return state.SkipWithError(("read " + std::to_string(s.GoodBlocks) + " blocks").c_str());
    }
  }
  Report(state, file);
}

// Both ways, 3 channels and 1. The machine may be shared: five repetitions, reported as mean,
// median and spread.
void BothWays(benchmark::internal::Benchmark* b) {
  b->ArgNames({"channels", "runs"})
      ->ArgsProduct({{3, 1}, {0, 1}})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}
BENCHMARK(Reader)->Apply(BothWays);
BENCHMARK(Info)->Apply(BothWays);

}  // namespace

BENCHMARK_MAIN();
