// Run control of an acquisition run: START, the stream, STOP, and a port that comes back.
#include "acquisition/run_model.h"

#include <chrono>
#include <tuple>

#include "acquisition/run_texts.h"
#include "stream/restart_watch.h"

namespace kuvo::acquisition {

using namespace texts;

RunModel::RunModel(const stream::StreamCapacity& capacity, RunServices services, RunEvents& events,
                   RunOptions options)
    : services_(std::move(services)),
      events_(events),
      options_(options),
      s_(capacity),
      dataFile_(s_, services_.WorkDir) {
  decoder_.SetRecordSink(&dataFile_);
  reader_.SetRecordSink(&dataFile_);
}

RunModel::~RunModel() = default;

std::optional<std::string> RunModel::TakeMessage() {
  auto message = std::move(message_);
  message_.reset();
  return message;
}

int64_t RunModel::Now() const {
  if (services_.Milliseconds) return services_.Milliseconds();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void RunModel::SetStatus(std::string_view text, Tone tone) {
  status_ = std::string(text);
  tone_ = tone;
  events_.StatusChanged(status_, tone_);
}

recording::Recovery RunModel::RecoverLeftover() {
  const recording::Recovery found = recording::RecoverLeftover(services_.WorkDir);
  if (found.What != recording::Recovery::Kind::kNothing) events_.LeftoverFound(found);
  return found;
}

void RunModel::Start(const std::string& port, const RunSwitches& switches) {
  port_ = port;
  knownDeviceNo_.clear();
  stablePort_.clear();
  switches_ = switches;
  resumed_ = false;
  BeginRun(false);
}

void RunModel::BeginRun(bool resumed) {
  run_ = RunState::kStarting;
  ++runNumber_;
  stopAfterPause_ = false;
  resumed_ = resumed;

  s_.ExtHeaderLoaded = false;
  s_.NoRecorderHeader = true;
  // A run that resumes after the port came back is the same recorder: the number its last
  // header gave names the new files too, until it sends a header again.
  s_.DeviceNo = resumed && !knownDeviceNo_.empty() ? knownDeviceNo_ : "000";
  s_.VersionText = "n/a";
  s_.UseExtHeader = switches_.UseExtHeader;
  s_.SaveErrList = switches_.SaveErrList;
  s_.SaveShift = switches_.SaveShift;
  s_.SaveStream = switches_.SaveStream;
  s_.ResetOffset = switches_.ResetOffset;
  s_.AutoScale = switches_.AutoScale;
  s_.ResetForRun();
  events_.RunReset();
  headerProblem_ = header_.BuildRecordingHeader(s_, services_.WorkDir);
  // The next run reads the file only when this one could (a window unchecks its box).
  if (s_.UseExtHeader && !s_.ExtHeaderLoaded) switches_.UseExtHeader = false;
  events_.HeaderComposed();
  if (!headerProblem_.StatusText.empty()) {
    // Red when the file was not used; yellow when it was, but not all of it fit the header.
    SetStatus(headerProblem_.StatusText, s_.ExtHeaderLoaded ? Tone::kYellow : Tone::kRed);
    if (!options_.PauseOnNote) return ContinueStart();
    // The note stays two seconds; the program stays live meanwhile.
    services_.Timers.After(2000, [this, run = runNumber_] {
      if (run != runNumber_ || run_ != RunState::kStarting) return;
      if (stopAfterPause_) {
        Stop();
      } else {
        ContinueStart();
      }
    });
    return;
  }
  ContinueStart();
}

void RunModel::ContinueStart() {
  if (s_.HighPassOn) decoder_.SetHighPassShift();
  events_.Connecting();
  dataFile_.TakeStartClock(services_.Clock());
  Connect2Kuvo();
}

void RunModel::Connect2Kuvo() {
  const std::string& name = stablePort_.empty() ? port_ : stablePort_;
  if (auto error = services_.Port.Open(name)) {
    if (resumed_) {
      // Back, but not yet to be opened (the system may still be setting it up): wait on.
      run_ = RunState::kReconnecting;
      services_.Timers.After(options_.ReconnectPollMs,
                             [this, run = runNumber_] { LookForPort(run); });
      return;
    }
    const bool held = services_.Port.Busy();
    if (options_.AwaitMissingPort && services_.Watch) {
      stablePort_ = services_.Watch->StableName(port_);
      lostAt_ = -1;  // no run yet, so no gap
      const bool there = services_.Watch->Exists(stablePort_) || services_.Watch->Exists(port_);
      AwaitPort(std::string(there || held ? kPortUnusable : kPortMissing) + *error, held);
      return;
    }
    if (held) {
      // Another program holds the port: refused at once, in the status bar, which names the
      // holder; the window is ready for another port.
      run_ = RunState::kReady;
      ++runNumber_;
      events_.RunStopped();
      SetStatus(*error, Tone::kRed);
      return;
    }
    // Nothing of the run has started; STOP returns to Ready.
    message_ = std::string(kPortOpenFailed) + *error;
    run_ = RunState::kOpenFailed;
    return;
  }
  if (stablePort_.empty())
    stablePort_ = services_.Watch ? services_.Watch->StableName(port_) : port_;
  SetStatus(kWaitingForKuvo, Tone::kSilver);
  // A run that goes on after the port came back adds to the lists of the run before it.
  const bool append = resumed_ || options_.AppendLists;
  for (auto [wanted, list, name] :
       {std::tuple{s_.SaveErrList, &lists_.ErrorList, stream::kErrorListName},
        std::tuple{s_.SaveShift, &lists_.ShiftList, stream::kShiftListName}}) {
    if (!wanted) continue;
    if (append) {
      list->Append(services_.WorkDir / name);
    } else {
      list->Create(services_.WorkDir / name);
    }
  }
  notRecorded_.clear();
  if (s_.SaveStream) RecoverLeftover();
  if (s_.SaveStream && !dataFile_.OpenDataFile()) {
    // The run goes on without recording; the status says why, and says it again at the end.
    switches_.SaveStream = false;
    events_.RecordingRefused();
    notRecorded_ = std::string(kRecordingNotStarted) + dataFile_.OpenFailure();
    SetStatus(notRecorded_, Tone::kRed);
  }
  held_.clear();
  reader_.Begin();
  run_ = RunState::kWaiting;
}

void RunModel::Stop() {
  const RunState was = run_;
  FinishRun();
  if (was == RunState::kReady) return;
  events_.RunStopped();
  if (!dataFile_.Failure().empty()) {
    SetStatus(std::string(kRecordingFailed) + dataFile_.Failure(), Tone::kRed);
  } else if (!notRecorded_.empty()) {
    SetStatus(notRecorded_, Tone::kRed);
  } else {
    for (const stream::ListFile* list : {&lists_.ErrorList, &lists_.ShiftList}) {
      if (!list->Failure().empty())
        SetStatus(std::string(kListFailed) + list->Failure(), Tone::kRed);
    }
  }
}

void RunModel::FinishRun() {
  const RunState was = run_;
  run_ = RunState::kReady;
  ++runNumber_;
  if (was != RunState::kWaiting && was != RunState::kStreaming) {
    held_.clear();
    return;
  }
  // Everything received is decoded and recorded before the file closes, also what waited
  // behind a header block.
  DrainQueue();
  reader_.Stop();
  if (was == RunState::kWaiting) {
    dataFile_.DiscardEmpty();  // nothing was received, so there is nothing to keep
  } else if (dataFile_.IsOpen()) {
    if (dataFile_.CloseDataFile()) events_.RecordingDone(dataFile_.FinalPath());
  }
  lists_.CloseAll();
  services_.Port.Close();
}

void RunModel::EndRunOnFailure(const std::string& status) {
  Stop();
  if (tone_ != Tone::kRed) SetStatus(status, Tone::kRed);
}

void RunModel::PortFailed(const std::string& reason) {
  if (!Active()) return;
  const bool recording = dataFile_.IsOpen() && run_ == RunState::kStreaming;
  if (!services_.Watch) {
    Stop();
    std::string status = std::string(kPortLost) + reason;
    if (recording && dataFile_.Failure().empty()) {
      status += std::string(kRunEndedKept) + " as " + dataFile_.FinalPath().filename().string();
    }
    SetStatus(status, Tone::kRed);
    return;
  }
  lostAt_ = Now();
  FinishRun();
  events_.PortLost(reason);
  AwaitPort(std::string(kPortLost) + reason);
}

void RunModel::AwaitPort(const std::string& status, bool held) {
  run_ = RunState::kReconnecting;
  ++runNumber_;
  SetStatus(status + std::string(held ? kWaitingForFreePort : kWaitingForPort), Tone::kYellow);
  services_.Timers.After(options_.ReconnectPollMs, [this, run = runNumber_] { LookForPort(run); });
}

void RunModel::LookForPort(uint64_t run) {
  if (run != runNumber_ || run_ != RunState::kReconnecting) return;
  if (!services_.Watch->Present(stablePort_)) {
    services_.Timers.After(options_.ReconnectPollMs, [this, run] { LookForPort(run); });
    return;
  }
  // The same device is back: a new run, as START would begin it, into a new file.
  BeginRun(true);
}

void RunModel::PortData(std::span<const uint8_t> bytes) {
  if (!Active()) return;
  if (reader_.Held()) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    return;
  }
  Feed(bytes);
}

void RunModel::Feed(std::span<const uint8_t> bytes) {
  const size_t taken = reader_.Feed(bytes);
  if (taken < bytes.size() && reader_.Held())
    held_.insert(held_.end(), bytes.begin() + taken, bytes.end());
  EndRunIfRecordingFailed();
}

void RunModel::Tick() {
  if (!Active()) return;
  dataFile_.Sync();
  lists_.SyncAll();
  EndRunIfRecordingFailed();
}

void RunModel::ReplaceHeader(std::string header) {
  s_.HeaderBytes = std::move(header);
  dataFile_.HeaderReplaced();
}

bool RunModel::RollRecording() {
  if (run_ != RunState::kStreaming || !dataFile_.IsOpen()) return false;
  if (!dataFile_.CloseDataFile()) {
    EndRunIfRecordingFailed();
    return false;
  }
  events_.RecordingDone(dataFile_.FinalPath());
  s_.ResetForNextFile();
  dataFile_.TakeStartClock(services_.Clock());
  if (!dataFile_.OpenDataFile()) {
    notRecorded_ = std::string(kRecordingNotStarted) + dataFile_.OpenFailure();
    SetStatus(notRecorded_, Tone::kRed);
    return false;
  }
  return true;
}

void RunModel::EndRunIfRecordingFailed() {
  if (!dataFile_.Failure().empty() && run_ == RunState::kStreaming) {
    EndRunOnFailure(std::string(kRecordingFailed) + dataFile_.Failure());
  }
}

void RunModel::ReleaseHold() {
  DrainQueue();
  // What waited behind the header is on disk before it is a second older.
  dataFile_.Sync();
  EndRunIfRecordingFailed();
}

void RunModel::DrainQueue() {
  reader_.ReleaseHold();
  if (held_.empty()) return;
  // What queued up arrived while a hold was running: a header block among it is shown but
  // does not hold the stream again, so the queue never holds more than one hold gathers and
  // the decoding never falls further behind the line than that.
  std::vector<uint8_t> queued;
  queued.swap(held_);
  draining_ = true;
  reader_.Feed(queued);
  draining_ = false;
}

void RunModel::LeadFound() {
  SetStatus(kConnected, Tone::kYellow);
  run_ = RunState::kStreaming;
  if (resumed_ && lostAt_ >= 0) {
    // The gap in the error list: the last GPS time before it, and how long the port was away.
    const int64_t seconds = (Now() - lostAt_ + 500) / 1000;
    if (s_.SaveErrList) {
      lists_.ErrorList.WriteLine(s_.GpsHour + ":" + s_.GpsMinute + ":" + s_.GpsSecondText + " ; " +
                                 std::to_string(seconds) + std::string(kGapLineTail));
    }
    lostAt_ = -1;
  }
}

void RunModel::DataBlockHandled() {
  if (SampleTap && !s_.BlockErrorSeen && s_.SampleFill >= s_.ChannelCount) {
    SampleTap(std::span<const int32_t>(s_.SampleBuffer)
                  .subspan(s_.SampleFill - s_.ChannelCount, s_.ChannelCount));
  }
  events_.DataBlockHandled();
}

void RunModel::HeaderBlockCollected(std::string_view header) {
  headerBefore_ = s_.HeaderBytes;
  events_.HeaderArriving(header);
}

bool RunModel::HeaderBlockReceived() {
  if (options_.OnlyRecorderHeaders && !stream::RecorderHeader(s_.HeaderBytes)) {
    s_.HeaderBytes = headerBefore_;
    return false;
  }
  const int32_t channels = s_.ChannelCount, rate = s_.SampleRate;
  const stream::HeaderVerdict verdict = stream::ParseReceivedHeader(s_);
  if (s_.HighPassOn) decoder_.SetHighPassShift();
  s_.NoRecorderHeader = false;
  switches_.UseExtHeader = false;  // as the window's box: the recorder's header is the one now
  events_.HeaderApplied(verdict, s_.ChannelCount != channels || s_.SampleRate != rate);
  if (verdict == stream::HeaderVerdict::kTaken) {
    knownDeviceNo_ = s_.DeviceNo;
    SetStatus(kHeaderReceived, Tone::kLime);
  } else {
    SetStatus(kHeaderRefused, Tone::kRed);
  }
  dataFile_.HeaderReplaced();
  if (draining_ || !options_.HoldOnHeader) return false;
  // The header stays on screen for a second; the stream waits meanwhile.
  services_.Timers.After(1000, [this, run = runNumber_] {
    if (run == runNumber_) ReleaseHold();
  });
  return true;
}

}  // namespace kuvo::acquisition
