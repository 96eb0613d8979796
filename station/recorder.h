// The headless recorder of a station: one acquisition run as QuorMonitor makes it (the same
// reader, data files and lists), started by itself and kept going: its files rolled at UTC
// midnight (or every hour), an SDS archive written live beside them, the port awaited when it
// goes away, and a leftover of a crash completed at the start. What a window would show in its
// status bar goes to the log, line by line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "acquisition/port_watch.h"
#include "acquisition/run_model.h"
#include "archive/live_sds.h"
#include "platform/clock/scheduler.h"
#include "platform/serial/serial_port.h"
#include "station/roll_policy.h"

namespace kuvo::station {

struct StationSettings {
  std::string Port;
  // The data files, the lists and config.txt are here.
  std::filesystem::path WorkDir;
  bool SaveStream = false;
  std::filesystem::path SdsDir;  // empty: no live archive
  archive::LiveSdsSettings Sds;
  // Also gets every record the live archive writes (the SeedLink server); may be null.
  archive::RecordSink* Served = nullptr;
  RollPeriod Roll = RollPeriod::kDay;
  acquisition::RunSwitches Switches;
  // The recorder's settings until config.txt or its own header says otherwise.
  int32_t ChannelCount = 3;
  int32_t SampleRate = 100;
  int32_t Gain = 16;
};

struct StationServices {
  platform::SerialPort& Port;
  platform::Scheduler& Timers;
  acquisition::PortWatch& Watch;
  // This computer's clock: UTC in microseconds, and the local time a data file falls back on.
  std::function<int64_t()> UtcMicros;
  std::function<platform::LocalTime()> LocalClock;
  // A steady clock in milliseconds (the run's, for the length of a gap); the system's when empty.
  std::function<int64_t()> Milliseconds = {};
  // One line for the log.
  std::function<void(const std::string&)> Say;
};

class Recorder : private acquisition::RunEvents {
 public:
  Recorder(StationSettings settings, StationServices services);
  ~Recorder() override;

  // Completes a leftover of a crash, starts the run and the once-a-second tick.
  void Start();
  // Bytes from the port, and its failure.
  void PortData(std::span<const uint8_t> bytes);
  void PortFailed(const std::string& reason);
  // The end (a termination signal): the run ends as STOP ends it, the archive is written out.
  void Stop();
  // A hang-up signal: the files are rolled at the next block.
  void Roll() { roll_.Request(); }

  // Called once when the run ended by itself (its recording failed): the program should end
  // with a failure, so that its service manager starts it again.
  std::function<void()> OnFailed;

  const acquisition::RunModel& Run() const { return run_; }
  bool Stopped() const { return stopped_; }

 private:
  void Tick();
  void OpenArchive();

  // acquisition::RunEvents
  void StatusChanged(std::string_view text, acquisition::Tone tone) override;
  void RunReset() override { roll_.FileStarted(); }
  void HeaderComposed() override { OpenArchive(); }
  void RunStopped() override;
  void PortLost(const std::string& reason) override;
  void RecordingDone(const std::filesystem::path& file) override;
  void LeftoverFound(const recording::Recovery& what) override;
  void BlockStarting(uint8_t lead) override;
  void GpsBlockHandled() override;

  StationSettings settings_;
  StationServices services_;
  acquisition::RunModel run_;
  RollPolicy roll_;
  std::unique_ptr<archive::LiveSds> sds_;
  archive::RecordingParameters sdsRun_;  // what the archive was opened with
  std::string sdsFailure_;               // said once
  bool stopped_ = false;
};

}  // namespace kuvo::station
