// An acquisition run without its window: the serial port, the stream reader and decoder, the
// recording and the lists, from START to STOP, and what happens between: a header from the
// recorder, a held stream, a failing disk, a port that goes away and comes back. The live
// viewers' models and the headless recorder stand on it; each renders its status texts and
// events in its own way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/port_watch.h"
#include "platform/clock/local_clock.h"
#include "platform/clock/scheduler.h"
#include "platform/serial/serial_port.h"
#include "recording/data_file.h"
#include "recording/recording_header.h"
#include "recording/recovery.h"
#include "stream/block_decoder.h"
#include "stream/received_header.h"
#include "stream/run_lists.h"
#include "stream/stream_reader.h"

namespace kuvo::acquisition {

enum class RunState {
  kScanning,      // a window before its start-up step (never the run model's own state)
  kReady,         // no run
  kStarting,      // START: a note on the config file stands for two seconds
  kOpenFailed,    // the port could not be opened; STOP returns to Ready
  kWaiting,       // port open, waiting for the recorder's first lead byte
  kStreaming,     // decoding
  kReconnecting,  // the port went away: the run ended, and the same device is awaited
};

// The status colour of a text: none is the window's own.
enum class Tone { kNone, kRed, kYellow, kLime, kSilver };

struct RunServices {
  platform::SerialPort& Port;
  platform::Scheduler& Timers;
  std::function<platform::LocalTime()> Clock;
  std::filesystem::path WorkDir;  // config.txt, the lists and the data file
  // Finds a lost port again; without one a lost port ends the run for good.
  PortWatch* Watch = nullptr;
  // A steady clock in milliseconds, for the length of a gap (the system's when not given).
  std::function<int64_t()> Milliseconds = {};
};

struct RunOptions {
  // A header block from the recorder holds the stream for a second, so that a window shows it.
  bool HoldOnHeader = true;
  // A port that cannot be opened at START is awaited like one that went away (the port
  // argument of a recorder that starts before its device).
  bool AwaitMissingPort = false;
  // The lists are added to, never recreated (a station's lists outlive its runs).
  bool AppendLists = false;
  // A header block that no recorder sends (no channel count and rate it has: noise on the line)
  // is left out, and the header in force stays.
  bool OnlyRecorderHeaders = false;
  // START's note on the config file stands two seconds before the port is opened (a window
  // shows it); without a screen the port is opened at once, so that no byte waits.
  bool PauseOnNote = true;
  int ReconnectPollMs = 1000;
};

// The switches of a run, read at START.
struct RunSwitches {
  bool SaveStream = false;
  bool SaveErrList = false;
  bool SaveShift = false;
  bool ResetOffset = true;
  bool AutoScale = false;
  bool UseExtHeader = true;
};

// What a run tells the program around it. Everything happens on the caller's thread, inside
// the call that caused it.
class RunEvents {
 public:
  virtual ~RunEvents() = default;
  virtual void StatusChanged(std::string_view /*text*/, Tone /*tone*/) {}
  // START (or a new run after the port came back): the run's state was reset.
  virtual void RunReset() {}
  // The recording header is composed; State() says whether config.txt was loaded.
  virtual void HeaderComposed() {}
  // The port is about to be opened: STOP now ends the run.
  virtual void Connecting() {}
  // The data file could not be created; the run goes on unrecorded.
  virtual void RecordingRefused() {}
  // The run ended (STOP, or a failure that ends it): the window returns to Ready. The
  // statuses that follow say why, when it was not STOP.
  virtual void RunStopped() {}
  // The port failed; the run has ended (its recording is complete) and the port is awaited.
  virtual void PortLost(const std::string& /*reason*/) {}
  // A recording was completed and named.
  virtual void RecordingDone(const std::filesystem::path& /*file*/) {}
  // A leftover "streamdat.bin" was dealt with.
  virtual void LeftoverFound(const recording::Recovery& /*what*/) {}

  // The stream, block by block.
  virtual void BlockStarting(uint8_t /*lead*/) {}
  virtual void DataBlockHandled() {}
  virtual void SecondComplete() {}
  virtual void GpsBlockHandled() {}
  virtual void ShiftBlockHandled() {}
  // A header block from the recorder is complete and about to replace the header in force
  // (Stream().HeaderBytes): the last moment to end a recording with the header it began with.
  virtual void HeaderArriving(std::string_view /*header*/) {}
  // A header block from the recorder was taken (or its parameters refused).
  virtual void HeaderApplied(stream::HeaderVerdict /*verdict*/, bool /*parametersChanged*/) {}
  virtual void BootStarted() {}
  virtual void BootLineReceived(std::string_view /*line*/) {}
  virtual void BootEnded() {}
};

class RunModel : private stream::StreamEvents {
 public:
  RunModel(const stream::StreamCapacity& capacity, RunServices services, RunEvents& events,
           RunOptions options = {});
  ~RunModel() override;
  RunModel(const RunModel&) = delete;
  RunModel& operator=(const RunModel&) = delete;

  // START on the named port. The state's parameters (channels, rate, gain) are the screen's.
  void Start(const std::string& port, const RunSwitches& switches);
  // STOP: the run ends, its recording is completed, the lists and the port are closed. While
  // the port is awaited, the waiting ends.
  void Stop();
  // STOP pressed while START's note stands: the run ends when the note has had its time.
  void StopAfterPause() { stopAfterPause_ = true; }
  // Bytes from the port, in arrival order.
  void PortData(std::span<const uint8_t> bytes);
  // The port failed during a run (for example a serial adapter pulled out).
  void PortFailed(const std::string& reason);
  // About once a second: what was recorded reaches the disk, and the lists too.
  void Tick();
  // Ends the recording as STOP would and goes on into a new one, with no byte lost or doubled.
  // Only at a block boundary (BlockStarting), or while no block is being collected.
  bool RollRecording();
  // The recording's header text changed (its settings corrected from the stream's evidence):
  // the data file's head takes it as a header block from the recorder would be taken.
  void ReplaceHeader(std::string header);
  // Completes a "streamdat.bin" that an earlier run left unfinished, if there is one.
  recording::Recovery RecoverLeftover();

  // The high-pass filter was switched on during a run.
  void SetHighPassShift() { decoder_.SetHighPassShift(); }

  RunState State() const { return run_; }
  bool Active() const { return run_ == RunState::kWaiting || run_ == RunState::kStreaming; }
  const stream::StreamState& Stream() const { return s_; }
  stream::StreamState& Stream() { return s_; }
  const std::string& StatusText() const { return status_; }
  Tone StatusTone() const { return tone_; }
  // The port the run reads, or awaits.
  const std::string& PortName() const { return port_; }
  // The data file completed by the last run, if any.
  const std::filesystem::path& LastRecording() const { return dataFile_.FinalPath(); }
  bool Recording() const { return dataFile_.IsOpen(); }
  // The open recording holds something of the stream.
  bool RecordingHoldsStream() const { return dataFile_.HoldsStream(); }
  // What the last START found wrong with "config.txt".
  const recording::HeaderProblem& HeaderNote() const { return headerProblem_; }
  // A message to show once as a modal box (the port could not be opened).
  std::optional<std::string> TakeMessage();
  // Called with the stored samples of every good data block (after the filter), when set.
  std::function<void(std::span<const int32_t>)> SampleTap;

 private:
  void BeginRun(bool resumed);
  void ContinueStart();
  void Connect2Kuvo();
  void FinishRun();
  void SetStatus(std::string_view text, Tone tone);
  void Feed(std::span<const uint8_t> bytes);
  void ReleaseHold();
  void DrainQueue();
  void EndRunIfRecordingFailed();
  void EndRunOnFailure(const std::string& status);
  void AwaitPort(const std::string& status, bool held = false);
  void LookForPort(uint64_t run);
  int64_t Now() const;

  // stream::StreamEvents
  void LeadFound() override;
  void BlockStarting(uint8_t lead) override { events_.BlockStarting(lead); }
  void DataBlockHandled() override;
  void SecondComplete() override { events_.SecondComplete(); }
  void GpsBlockHandled() override { events_.GpsBlockHandled(); }
  void ShiftBlockHandled() override { events_.ShiftBlockHandled(); }
  void HeaderBlockCollected(std::string_view header) override;
  bool HeaderBlockReceived() override;
  void BootStarted() override { events_.BootStarted(); }
  void BootLineReceived(std::string_view line) override { events_.BootLineReceived(line); }
  void BootEnded() override { events_.BootEnded(); }

  RunServices services_;
  RunEvents& events_;
  RunOptions options_;
  stream::StreamState s_;
  stream::RunLists lists_;
  stream::BlockDecoder decoder_{s_, lists_};
  stream::StreamReader reader_{s_, decoder_, *this};
  recording::RecordingHeader header_;
  recording::DataFile dataFile_;
  RunState run_ = RunState::kReady;
  RunSwitches switches_;
  std::string port_;             // as given at START
  std::string stablePort_;       // where the device is looked for when it went away
  bool resumed_ = false;         // this run continues one whose port went away
  int64_t lostAt_ = -1;          // when the port went away (steady milliseconds)
  bool stopAfterPause_ = false;  // STOP was asked for while START paused on its message
  std::vector<uint8_t> held_;    // bytes that arrived while the stream was held
  bool draining_ = false;        // those bytes are being decoded
  recording::HeaderProblem headerProblem_;
  std::string notRecorded_;    // why the run's recording could not be started
  std::string knownDeviceNo_;  // from the recorder's last header since START
  std::string headerBefore_;   // the header in force before the block being taken
  uint64_t runNumber_ = 0;     // so that a timer of an ended run does nothing
  std::string status_;
  Tone tone_ = Tone::kNone;
  std::optional<std::string> message_;
};

}  // namespace kuvo::acquisition
