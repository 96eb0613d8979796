// The headless recorder of a station: one acquisition run as QuorMonitor makes it (the same
// reader, data files and lists), started by itself and kept going: its files rolled at UTC
// midnight (or every hour), an SDS archive written live beside them, the port awaited when it
// goes away, and a leftover of a crash completed at the start. What a window would show in its
// status bar goes to the log, line by line, at most one line a minute of each kind.
//
// The stream's own framing decides the recorder's channels and rate: a recorder that is already
// streaming when the run starts sends no header, and a header, config.txt or an option can be
// wrong. Until that evidence has settled (a few seconds) nothing is archived; the raw bytes
// reach the data file all the same, and its head is corrected before it settles.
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
#include "station/log_limit.h"
#include "station/loss_log.h"
#include "station/roll_policy.h"
#include "stream/restart_watch.h"
#include "stream/stream_evidence.h"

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
  // The recorder's settings until config.txt, its own header or its stream says otherwise.
  int32_t ChannelCount = 3;
  int32_t SampleRate = 100;
  int32_t Gain = 16;
  // Channels or rate were given as options (a disagreeing stream is then worth a word).
  bool Explicit = false;
  // What the start's line says of the SeedLink server ("SeedLink on *:18000, ..."), if any.
  std::string SeedLinkNote;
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
  // A hang-up signal: the files are rolled at the next second mark behind a dated second.
  void Roll() { roll_.Request(); }

  // Called once when the run ended by itself (its recording failed): the program should end
  // with a failure, so that its service manager starts it again.
  std::function<void()> OnFailed;

  const acquisition::RunModel& Run() const { return run_; }
  bool Stopped() const { return stopped_; }

 private:
  void Tick();
  void ArchiveTick();
  void OpenArchive();
  void Say(const std::string& line);
  // The stream's evidence of its channels and rate, once it has settled (or waited too long).
  void CheckEvidence(bool atEnd);
  void TakeEvidence(const stream::StreamSettings& found, bool settled);
  void ArchiveLeftover(const std::filesystem::path& file);
  void CloseArchive();
  // The line that starts the log: what is in force, and where it came from.
  void TellStart();
  int64_t NowMs() const;
  void CompleteSetAside();

  // acquisition::RunEvents
  void StatusChanged(std::string_view text, acquisition::Tone tone) override;
  void RunReset() override;
  void HeaderComposed() override;
  void HeaderArriving(std::string_view header) override;
  void BootStarted() override { bootSeen_ = true; }
  void DataBlockHandled() override { bootSeen_ = false; }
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
  // The records the archive writes go to the loss log and to the SeedLink server.
  struct RecordTee : archive::RecordSink {
    void Record(const archive::StreamCode& code, const archive::RecordSpan& span,
                std::span<const char> bytes) override {
      for (archive::RecordSink* sink : Sinks) {
        if (sink) sink->Record(code, span, bytes);
      }
    }
    archive::RecordSink* Sinks[2] = {};
  };
  std::unique_ptr<LossLog> losses_;
  RecordTee tee_;
  bool startTold_ = false;
  archive::RecordingParameters sdsRun_;  // what the archive was opened with
  std::string sdsFailure_;               // said once
  bool stopped_ = false;
  bool bootSeen_ = false;  // boot lines came, and no data block since
  LogLimit logLimit_;

  // The stream's evidence of the run, and its bytes for the archive until the evidence is in.
  stream::StreamEvidence evidence_;
  bool evidenceTaken_ = false;
  int64_t firstByteMs_ = -1;
  std::vector<std::pair<std::vector<uint8_t>, int64_t>> archiveHeld_;  // bytes, arrival
  int64_t arrival_ = 0;  // of the bytes being passed to the archive
  stream::RestartWatch restarts_;
};

}  // namespace kuvo::station
