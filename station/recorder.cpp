// The station's run, its rolls, its live archive and its log.
#include "station/recorder.h"

#include "acquisition/run_texts.h"
#include "archive/gps_message.h"
#include "stream/stream_reader.h"

namespace kuvo::station {
namespace {

using acquisition::texts::Trimmed;

acquisition::RunOptions StationRunOptions() {
  acquisition::RunOptions o;
  o.HoldOnHeader = false;     // nobody looks at a header on a screen
  o.AwaitMissingPort = true;  // a recorder plugged in after the start is awaited
  o.AppendLists = true;       // the lists outlive the runs and restarts
  return o;
}

bool SameRun(const archive::RecordingParameters& a, const archive::RecordingParameters& b) {
  return a.ChannelCount == b.ChannelCount && a.SampleRate == b.SampleRate && a.Gain == b.Gain &&
         a.DeviceNo == b.DeviceNo && a.Header.Text() == b.Header.Text();
}

}  // namespace

Recorder::Recorder(StationSettings settings, StationServices services)
    : settings_(std::move(settings)),
      services_(std::move(services)),
      run_(stream::kMonitorCapacity,
           acquisition::RunServices{services_.Port, services_.Timers, services_.LocalClock,
                                    settings_.WorkDir, &services_.Watch, services_.Milliseconds},
           *this, StationRunOptions()),
      roll_(settings_.Roll) {
  stream::StreamState& s = run_.Stream();
  s.ChannelCount = settings_.ChannelCount;
  s.SampleRate = settings_.SampleRate;
  s.Gain = settings_.Gain;
}

Recorder::~Recorder() = default;

void Recorder::Start() {
  if (settings_.SaveStream) run_.RecoverLeftover();
  acquisition::RunSwitches switches = settings_.Switches;
  switches.SaveStream = settings_.SaveStream;
  run_.Start(settings_.Port, switches);
  services_.Timers.After(1000, [this] { Tick(); });
}

void Recorder::PortData(std::span<const uint8_t> bytes) {
  if (!run_.Active()) return;
  if (sds_) sds_->Feed(bytes, services_.UtcMicros());
  run_.PortData(bytes);
}

void Recorder::PortFailed(const std::string& reason) {
  run_.PortFailed(reason);
}

void Recorder::Stop() {
  if (stopped_) return;
  stopped_ = true;
  run_.Stop();
  if (sds_) sds_->Close();
}

void Recorder::Tick() {
  if (stopped_) return;
  run_.Tick();
  const int64_t now = services_.UtcMicros();
  if (run_.Active() && !run_.Stream().GpsTimeSeen) roll_.ClockTime(now / archive::kMicrosPerSecond);
  if (sds_) {
    sds_->Tick(now);
    if (sdsFailure_.empty() && !sds_->Failure().empty()) {
      sdsFailure_ = sds_->Failure();
      services_.Say("SDS archive: " + sdsFailure_);
    }
  }
  services_.Timers.After(1000, [this] { Tick(); });
}

void Recorder::OpenArchive() {
  if (settings_.SdsDir.empty()) return;
  // The run's parameters as it starts with them: the recorder's own header, when it sends one,
  // is read from the bytes by the archive itself.
  const stream::StreamState& s = run_.Stream();
  archive::RecordingParameters p;
  p.ChannelCount = s.ChannelCount;
  p.SampleRate = s.SampleRate;
  p.Gain = s.Gain;
  p.DeviceNo = s.DeviceNo;
  p.Version = s.VersionText;
  p.Header = archive::HeaderFields(s.HeaderBytes);
  if (sds_ && SameRun(p, sdsRun_)) return;
  if (sds_) sds_->Close();
  sdsRun_ = p;
  sds_ = std::make_unique<archive::LiveSds>(settings_.SdsDir, p, settings_.Sds);
  sds_->OnNote = [this](const std::string& note) { services_.Say("SDS archive: " + note); };
  sds_->TapRecords(settings_.Served);
}

void Recorder::StatusChanged(std::string_view text, acquisition::Tone /*tone*/) {
  const std::string line = Trimmed(text);
  if (!line.empty()) services_.Say(line);
}

void Recorder::RunStopped() {
  // Not asked for: the run ended by itself (a recording that failed).
  if (stopped_) return;
  stopped_ = true;
  if (sds_) sds_->Close();
  if (OnFailed) OnFailed();
}

void Recorder::PortLost(const std::string& /*reason*/) {
  if (sds_) sds_->Break();  // the archive shows the gap where no data came
}

void Recorder::RecordingDone(const std::filesystem::path& file) {
  services_.Say(Trimmed(acquisition::texts::RecordedText(file)));
}

void Recorder::LeftoverFound(const recording::Recovery& what) {
  const std::string text = Trimmed(acquisition::texts::RecoveryText(what));
  if (!text.empty()) services_.Say(text);
}

void Recorder::BlockStarting(uint8_t lead) {
  // A recorder that starts again (its boot messages, or its header block) begins a new file:
  // the file before it keeps the header it was recorded with, and no file has to be written
  // again for a header of another length.
  if ((lead == stream::kBootLead || lead == stream::kHeaderLead) && run_.RecordingHoldsStream())
    roll_.Request();
  if (!roll_.RollAt(lead)) return;
  roll_.FileStarted();
  run_.RollRecording();
}

void Recorder::GpsBlockHandled() {
  const archive::GpsBlock block = archive::ReadGpsBlock(run_.Stream().GpsText);
  if (block.Complete && block.Time) roll_.TimeMessage(block.Time->Time / archive::kMicrosPerSecond);
}

}  // namespace kuvo::station
