// An acquisition run with a fake port, port watch, timers and clocks, and what it reported.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "acquisition/run_model.h"
#include "sim/simulator.h"

namespace kuvo::acquisition::testing {

using Bytes = std::vector<uint8_t>;

// Open hands back Failure itself, so an empty optional means the port opened. A test sets or
// resets Failure between attempts to make the same port fail and then succeed.
struct FakePort : platform::SerialPort {
  std::optional<std::string> Open(const std::string& name) override {
    // Noted before the outcome is known, so failed attempts count too.
    Opened.push_back(name);
    IsOpen = !Failure;
    return Failure;
  }
  void Close() override { IsOpen = false; }
  // Held has no effect without Failure: resetting Failure alone frees the port, even if Held stays
  // true.
  bool Busy() const override { return Failure && Held; }
  std::optional<std::string> Failure;
  bool Held = false;  // the failure is another program holding the port
  std::vector<std::string> Opened;
  bool IsOpen = false;
};

// A device that can be pulled out and put back; its stable name is its by-id link.
struct FakeWatch : PortWatch {
  std::string StableName(const std::string& port) override {
    return "/dev/serial/by-id/usb-KUVO-" + port;
  }
  bool Present(const std::string& name) override {
    Looked.push_back(name);
    return There;
  }
  bool There = true;
  std::vector<std::string> Looked;
};

struct ReportedEvents : RunEvents {
  void StatusChanged(std::string_view text, Tone tone) override {
    // The view is copied into a string, because the text behind it need not outlive the call.
    Statuses.emplace_back(std::string(text), tone);
  }
  void RunStopped() override { ++Stopped; }
  void PortLost(const std::string& reason) override { Lost.push_back(reason); }
  void RecordingDone(const std::filesystem::path& file) override { Recordings.push_back(file); }
  void LeftoverFound(const recording::Recovery& what) override { Leftovers.push_back(what); }
  void BlockStarting(uint8_t lead) override {
    // OnBlock is empty unless a test sets it, and calling an empty std::function throws.
    if (OnBlock) OnBlock(lead);
  }
  std::vector<std::pair<std::string, Tone>> Statuses;
  int Stopped = 0;
  std::vector<std::string> Lost;
  std::vector<std::filesystem::path> Recordings;
  std::vector<recording::Recovery> Leftovers;
  std::function<void(uint8_t)> OnBlock;
};

// Deletes what an earlier run left under this name, so two fixtures alive together need different
// names.
inline std::filesystem::path FreshDir(const std::string& name) {
  auto dir = std::filesystem::path(::testing::TempDir()) / "acquisition" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Binary mode keeps \r\n and bytes such as 0xEF as they are on disk. A file that cannot be opened
// reads as an empty string.
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RunFixture {
  explicit RunFixture(const std::string& name, RunOptions options = {})
      : dir(FreshDir(name)),
        run(stream::kMonitorCapacity,
            RunServices{port, timers, [] { return platform::LocalTime{2026, 12, 14, 9, 8, 7}; },
                        dir, &watch, [this] { return millis; }},
            events, options) {}
  // START as a window with these boxes checked (no config.txt wanted).
  void Start(RunSwitches switches = Recording()) { run.Start("ttyUSB0", switches); }
  static RunSwitches Recording() {
    RunSwitches w;
    w.SaveStream = w.SaveErrList = w.SaveShift = true;
    w.UseExtHeader = false;
    return w;
  }
  // The recorder's next seconds, as they arrive.
  Bytes Seconds(int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) recorder.NextSecond(out);
    // The clock jumps by all n seconds before the caller feeds the bytes. After one Feed, adding
    // 9'000 and calling Seconds(3) makes the next Feed come 12 seconds later.
    millis += 1000 * n;
    return out;
  }
  void Feed(const Bytes& bytes) { run.PortData(bytes); }

  std::filesystem::path dir;
  FakePort port;
  FakeWatch watch;
  platform::ManualScheduler timers;
  ReportedEvents events;
  int64_t millis = 1'000'000;
  sim::Simulator recorder{sim::SimOptions{}};
  // Declared last because it is built from the members above: they are constructed before it and
  // destroyed after it.
  RunModel run;
};

}  // namespace kuvo::acquisition::testing
