// Decoding throughput of an hour of the largest stream (800 sps, 3 channels) through the live
// monitor's model, fed chunk by chunk as kuvo decode feeds it, beside the time to merely read
// the same file; then the KUVO data file recorded from it read back: kuvo decode of that file,
// kuvo info (reader and timing rule) and kuvo mseed (into a folder and into an SDS archive);
// and the capture written live into an SDS archive as a station recorder writes it.
// Goal: at least 100 MB/s each, a day of that stream in under 10 s, a 64 GB card in ten minutes.
// Run: build/release/bench/bench_decode (see bench/README.md)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <libmseed.h>

#include "archive/live_sds.h"
#include "archive/mseed_output.h"
#include "archive/recording_summary.h"
#include "archive/sds_archive.h"
#include "monitor/monitor_model.h"
#include "monitor/viewer_texts.h"
#include "sim/simulator.h"

namespace {

namespace fs = std::filesystem;
using kuvo::monitor::MonitorModel;
using kuvo::monitor::RunState;

constexpr int32_t kSeconds = 3600;
constexpr int32_t kRate = 800;
constexpr size_t kChunk = 64 * 1024;  // what kuvo decode reads at a time

// A scratch directory holding the capture, removed at exit.
struct Capture {
  Capture() {
    std::random_device random;
    dir = fs::temp_directory_path() / ("kuvo-decode-bench-" + std::to_string(random()));
    fs::create_directories(dir);
    path = dir / "capture.bin";
    kuvo::sim::SimOptions options;
    options.ChannelCount = 3;
    options.SampleRate = kRate;
    kuvo::sim::Simulator simulator(options);
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> bytes = simulator.Preamble();
    for (int32_t s = 0; s < kSeconds; ++s) {
      simulator.NextSecond(bytes);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
      bytes.clear();
    }
    size = fs::file_size(path);
  }
  ~Capture() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path dir, path;
  uintmax_t size = 0;
};

const Capture& TheCapture() {
  static const Capture capture;
  return capture;
}

struct NoPort : kuvo::platform::SerialPort {
  std::optional<std::string> Open(const std::string&) override { return std::nullopt; }
  void Close() override {}
};
struct NoPorts : kuvo::platform::PortScanner {
  std::vector<std::string> AvailablePorts() override { return {}; }
};

struct DecodeResult {
  kuvo::stream::StreamState State;
  fs::path Recording;
  std::string Status;
};

// kuvo decode CAPTURE --channels 3 --rate 800 --no-ext-header [--save-stream], in dir.
DecodeResult Decode(const fs::path& capture, const fs::path& dir, bool saveStream) {
  NoPort port;
  NoPorts scanner;
  kuvo::platform::ManualScheduler timers;
  MonitorModel model({port, scanner, timers,
                      [] { return kuvo::platform::LocalTime{2026, 12, 15, 12, 0, 0}; }, dir});
  model.StartTimerTimer({}, 1080);
  model.RadioButtonClick("Ch3RadioButton");
  model.RadioButtonClick("sps800RadioButton");
  model.CheckBoxClick(kuvo::monitor::texts::kLoadExtCheckBox, false);
  model.CheckBoxClick(kuvo::monitor::texts::kSaveStreamCheckBox, saveStream);
  model.PortComboBoxChange(capture.string());
  model.StartPanelClick();
  timers.RunPending();

  std::ifstream in(capture, std::ios::binary);
  std::vector<char> chunk(kChunk);
  while (in && model.Run() != RunState::kReady) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    model.PortData(std::span(reinterpret_cast<const uint8_t*>(chunk.data()), n));
    timers.RunPending();
  }
  if (model.Run() != RunState::kReady) model.StartPanelClick();  // STOP
  timers.RunPending();
  return {model.State(), model.LastRecording(),
          model.Form().Get(kuvo::monitor::texts::kStatusBar).Caption};
}

// Why the run is not what a healthy hour decodes to, or empty.
std::string Mismatch(const DecodeResult& r, bool saveStream, uintmax_t captureSize) {
  const kuvo::stream::StreamState& s = r.State;
  // The last block stays open (no lead byte follows it), and the first second mark comes
  // before any GPS time, which counts as one second error.
  if (s.SampleRate != kRate || s.ChannelCount != 3) return "not a 3-channel 800 sps run";
  if (s.GoodBlocks != kSeconds * kRate - 1 || s.BadBlocks != 0 || s.SpsErrors != 0 ||
      s.SecErrors != 1) {
    return "counters: good " + std::to_string(s.GoodBlocks) + ", bad " +
           std::to_string(s.BadBlocks) + ", sps " + std::to_string(s.SpsErrors) + ", sec " +
           std::to_string(s.SecErrors);
  }
  if (!saveStream) return r.Recording.empty() ? "" : "a data file without Save Stream";
  if (r.Recording.empty()) return "no data file: " + r.Status;
  // Header block, every captured byte, end block (lead and 55 characters) and end-of-file byte.
  const uintmax_t expected = 1 + s.HeaderBytes.size() + captureSize + 56 + 1;
  std::error_code ec;
  const uintmax_t size = fs::file_size(r.Recording, ec);
  if (size != expected) {
    return "data file of " + std::to_string(size) + " bytes, not " + std::to_string(expected);
  }
  return "";
}

void ReadCapture(benchmark::State& state) {
  const Capture& capture = TheCapture();
  std::vector<char> chunk(kChunk);
  for (auto _ : state) {
    std::ifstream in(capture.path, std::ios::binary);
    uintmax_t total = 0;
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      total += static_cast<uintmax_t>(in.gcount());
      benchmark::DoNotOptimize(chunk.data());
    }
    if (total != capture.size) return state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture.size));
}
BENCHMARK(ReadCapture)->Unit(benchmark::kMillisecond)->UseRealTime();

void DecodeCapture(benchmark::State& state) {
  const Capture& capture = TheCapture();
  const bool saveStream = state.range(0) != 0;
  const fs::path dir = capture.dir / (saveStream ? "save" : "plain");
  for (auto _ : state) {
    fs::create_directories(dir);
    const DecodeResult result = Decode(capture.path, dir, saveStream);
    state.PauseTiming();
    const std::string mismatch = Mismatch(result, saveStream, capture.size);
    fs::remove_all(dir);
    state.ResumeTiming();
    if (!mismatch.empty()) return state.SkipWithError(mismatch.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture.size));
  // Seconds to decode a day of this stream: the capture is 1/24 of a day.
  state.counters["s_per_day"] = benchmark::Counter(
      1.0 / 24, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The machine may be shared: five repetitions, reported as mean, median and spread.
BENCHMARK(DecodeCapture)
    ->ArgName("save_stream")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The KUVO data file that recording the capture writes, kept for the benchmarks below.
struct Recording {
  Recording() {
    const fs::path dir = TheCapture().dir / "recording";
    fs::create_directories(dir);
    path = Decode(TheCapture().path, dir, true).Recording;
    std::error_code ec;
    size = fs::file_size(path, ec);
  }
  fs::path path;
  uintmax_t size = 0;
};

const Recording& TheRecording() {
  static const Recording recording;
  return recording;
}

// kuvo decode FILE: the monitor's model on the data file.
void DecodeRecording(benchmark::State& state) {
  const Recording& r = TheRecording();
  if (r.path.empty()) return state.SkipWithError("no data file was recorded");
  const fs::path dir = TheCapture().dir / "decode";
  for (auto _ : state) {
    fs::create_directories(dir);
    const DecodeResult result = Decode(r.path, dir, false);
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
    // The end block closes the last block: every block of the hour is decoded.
    if (result.State.GoodBlocks != kSeconds * kRate || result.State.BadBlocks != 0) {
      return state.SkipWithError(("decoded " + std::to_string(result.State.GoodBlocks)).c_str());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * r.size));
}

// What a conversion must have found in the hour: every block GPS-timed, no gap.
std::string Unlike(const kuvo::archive::RecordingSummary& s) {
  if (!s.Failure.empty()) return s.Failure;
  if (s.GoodBlocks != kSeconds * kRate || s.TimeMessageBlocks != s.GoodBlocks || s.Gaps != 0) {
    return "read " + std::to_string(s.GoodBlocks) + " blocks, " + std::to_string(s.Gaps) + " gaps";
  }
  return "";
}

// kuvo info FILE: the reader and the timing rule, no output.
void SummarizeRecording(benchmark::State& state) {
  const Recording& r = TheRecording();
  for (auto _ : state) {
    const std::string unlike = Unlike(kuvo::archive::ReadRecording(r.path));
    if (!unlike.empty()) return state.SkipWithError(unlike.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * r.size));
}

// kuvo mseed FILE --out DIR (sds: 0) or --sds DIR (sds: 1), into a fresh folder each time.
void ConvertRecording(benchmark::State& state) {
  const Recording& r = TheRecording();
  const bool sds = state.range(0) != 0;
  const fs::path dir = TheCapture().dir / "mseed";
  int64_t records = 0;
  for (auto _ : state) {
    fs::create_directories(dir);
    kuvo::archive::PackSettings pack;
    pack.SplitAtMidnight = sds;
    kuvo::archive::SdsArchive archive(dir);
    kuvo::archive::FolderOutput folder(dir, r.path.filename().string());
    std::unique_ptr<kuvo::archive::MseedOutput> out;
    const kuvo::archive::RecordingSummary s =
        kuvo::archive::ReadRecording(r.path, {}, [&](const kuvo::archive::RecordingSummary& plan) {
          kuvo::archive::CodeSettings named;
          named.Station = "BENCH";  // a capture has no recorder number
          const auto codes = *kuvo::archive::CodesFor(*plan.Parameters, named);
          out = std::make_unique<kuvo::archive::MseedOutput>(
              codes, plan.Parameters->SampleRate, pack, sds ? static_cast<kuvo::archive::RecordSink&>(archive) : folder);
          out->PackOnThreads();  // as kuvo mseed packs
          return out.get();
        });
    out->Flush();
    folder.Close();
    archive.EndInput();
    records = out->Records();
    state.PauseTiming();
    std::string unlike = Unlike(s);
    if (unlike.empty() && out->DataSamples() != kSeconds * kRate) unlike = "samples missing";
    fs::remove_all(dir);
    state.ResumeTiming();
    if (!unlike.empty()) return state.SkipWithError(unlike.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * r.size));
  state.counters["records"] = static_cast<double>(records);
  state.counters["s_per_day"] = benchmark::Counter(
      1.0 / 24, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The capture into a live SDS archive: fed in tenths of a second, each at its time of arrival,
// a tick every second, with the default latency (5 s).
void LiveArchive(benchmark::State& state) {
  const Capture& capture = TheCapture();
  std::ifstream in(capture.path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const fs::path dir = capture.dir / "live";
  const kuvo::archive::Micros t0 = 1'797'336'000'000'000;  // 2026-12-15 12:00:00 UTC
  constexpr size_t kPieces = kSeconds * 10;
  int64_t records = 0;
  for (auto _ : state) {
    {
      kuvo::archive::RecordingParameters run;
      run.ChannelCount = 3;
      run.SampleRate = kRate;
      kuvo::archive::LiveSds live(dir, run);
      for (size_t p = 0; p < kPieces; ++p) {
        const size_t from = bytes.size() * p / kPieces, to = bytes.size() * (p + 1) / kPieces;
        const kuvo::archive::Micros now = t0 + static_cast<int64_t>(p + 1) * 100'000;
        live.Feed(std::span(bytes).subspan(from, to - from), now);
        if ((p + 1) % 10 == 0) live.Tick(now);
      }
    }
    state.PauseTiming();
    // Every sample but the last (no lead byte completes its block) in the day file.
    int64_t samples = 0;
    records = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      records += static_cast<int64_t>(entry.file_size() / 512);
      if (entry.path().filename().string().find(".DHZ.") == std::string::npos) continue;
      MSFileParam* file = nullptr;
      MSRecord* record = nullptr;
      while (ms_readmsr_r(&file, &record, entry.path().c_str(), 0, nullptr, nullptr, 1, 0, 0) ==
             MS_NOERROR) {
        samples += record->samplecnt;
      }
      ms_readmsr_r(&file, &record, nullptr, 0, nullptr, nullptr, 0, 0, 0);
    }
    fs::remove_all(dir);
    state.ResumeTiming();
    if (samples != kSeconds * kRate - 1) {
      return state.SkipWithError(("wrote " + std::to_string(samples) + " samples").c_str());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * capture.size));
  state.counters["records"] = static_cast<double>(records);
  // The share of one core it takes at real time: an hour of stream in an hour.
  state.counters["core_at_real_time"] = benchmark::Counter(
      kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(DecodeRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(SummarizeRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ConvertRecording)->ArgName("sds")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(LiveArchive)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
