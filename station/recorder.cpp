// The station's run, its rolls, its live archive and its log.
#include "station/recorder.h"

#include <chrono>

#include "acquisition/run_texts.h"
#include "archive/gps_message.h"
#include "archive/mseed_output.h"
#include "archive/recording_summary.h"
#include "archive/sds_archive.h"
#include "platform/serial/posix_serial_port.h"
#include "recording/recovery.h"
#include "stream/stream_reader.h"

namespace kuvo::station {
namespace {

using acquisition::texts::Trimmed;

// How long the stream's evidence is awaited from the run's first byte: it settles in two or
// three seconds; a stream that shows none by then (noise, or faults in every second) is
// recorded and archived with the settings the run has.
constexpr int64_t kEvidenceWaitMs = 10'000;
// How often the archive is looked at, so that it keeps its latency to within this.
constexpr int64_t kArchiveTickMs = 250;

acquisition::RunOptions StationRunOptions() {
  acquisition::RunOptions o;
  o.HoldOnHeader = false;        // nobody looks at a header on a screen
  o.AwaitMissingPort = true;     // a recorder plugged in after the start is awaited
  o.AppendLists = true;          // the lists outlive the runs and restarts
  o.OnlyRecorderHeaders = true;  // noise on the line never replaces the data file's header
  o.PauseOnNote = false;         // the first bytes are on disk within two seconds
  return o;
}

archive::LiveSdsSettings ArchiveSettings(archive::LiveSdsSettings s) {
  s.FindRestarts = false;  // told by the recorder's RestartWatch, which tells them from noise
  s.TickPeriod = kArchiveTickMs * 1000;
  return s;
}

// A folder as the log names it: whole, from the root.
std::string FolderText(const std::filesystem::path& dir) {
  std::filesystem::path whole = std::filesystem::absolute(dir).lexically_normal();
  if (!whole.has_filename() && whole.has_parent_path()) whole = whole.parent_path();
  return whole.string();
}

bool SameRun(const archive::RecordingParameters& a, const archive::RecordingParameters& b) {
  return a.ChannelCount == b.ChannelCount && a.SampleRate == b.SampleRate && a.Gain == b.Gain &&
         a.DeviceNo == b.DeviceNo && a.Header.Text() == b.Header.Text();
}

// The header with every value of the key (up to its ";") replaced.
std::string WithValue(std::string header, std::string_view key, const std::string& value) {
  for (size_t at = header.find(key); at != std::string::npos; at = header.find(key, at + 1)) {
    const size_t from = at + key.size(), end = header.find(';', from);
    if (end == std::string::npos) break;
    header.replace(from, end - from, value);
  }
  return header;
}

}  // namespace

Recorder::Recorder(StationSettings settings, StationServices services)
    : settings_(std::move(settings)),
      services_(std::move(services)),
      run_(stream::kMonitorCapacity,
           acquisition::RunServices{services_.Port, services_.Timers, services_.LocalClock,
                                    settings_.WorkDir, &services_.Watch, services_.Milliseconds},
           *this, StationRunOptions()),
      roll_(settings_.Roll),
      restarts_(
          [this](std::span<const uint8_t> bytes) {
            if (sds_) sds_->Feed(bytes, arrival_);
          },
          [this] {
            if (!sds_) return;
            sds_->Restart();
            Say("SDS archive: the recorder started again (boot lines or a header block "
                "in the stream): a new run");
          }) {
  settings_.Sds = ArchiveSettings(settings_.Sds);
  if (!settings_.SdsDir.empty()) {
    losses_ =
        std::make_unique<LossLog>(settings_.SdsDir, [this](const std::string& line) { Say(line); });
  }
  tee_.Sinks[0] = losses_.get();
  tee_.Sinks[1] = settings_.Served;
  stream::StreamState& s = run_.Stream();
  s.ChannelCount = settings_.ChannelCount;
  s.SampleRate = settings_.SampleRate;
  s.Gain = settings_.Gain;
}

Recorder::~Recorder() = default;

int64_t Recorder::NowMs() const {
  if (services_.Milliseconds) return services_.Milliseconds();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Recorder::Say(const std::string& line) {
  if (auto out = logLimit_.Pass(line, NowMs())) services_.Say(*out);
}

void Recorder::Start() {
  if (settings_.SaveStream) {
    run_.RecoverLeftover();
    CompleteSetAside();
  }
  acquisition::RunSwitches switches = settings_.Switches;
  switches.SaveStream = settings_.SaveStream;
  run_.Start(settings_.Port, switches);
  services_.Timers.After(1000, [this] { Tick(); });
  services_.Timers.After(kArchiveTickMs, [this] { ArchiveTick(); });
}

void Recorder::CompleteSetAside() {
  for (const recording::Recovery& r : recording::RecoverSetAside(settings_.WorkDir)) {
    LeftoverFound(r);
  }
}

void Recorder::PortData(std::span<const uint8_t> bytes) {
  if (!run_.Active()) return;
  const int64_t now = services_.UtcMicros();
  if (evidenceTaken_) {
    arrival_ = now;
    restarts_.Feed(bytes);
  } else {
    if (firstByteMs_ < 0) firstByteMs_ = NowMs();
    evidence_.Feed(bytes);
    if (!settings_.SdsDir.empty())
      archiveHeld_.emplace_back(std::vector(bytes.begin(), bytes.end()), now);
  }
  run_.PortData(bytes);
  if (!evidenceTaken_ && run_.Active()) CheckEvidence(false);
}

void Recorder::PortFailed(const std::string& reason) {
  run_.PortFailed(reason);
}

void Recorder::Stop() {
  if (stopped_) return;
  stopped_ = true;
  run_.Stop();
  CloseArchive();
}

void Recorder::CloseArchive() {
  // What waits for the evidence is archived with the best of it.
  if (!evidenceTaken_ && !archiveHeld_.empty()) CheckEvidence(true);
  restarts_.Flush();
  if (sds_) sds_->Close();
  if (losses_) losses_->Close();
}

void Recorder::Tick() {
  if (stopped_) return;
  run_.Tick();
  const int64_t now = services_.UtcMicros();
  if (run_.Active() && !run_.Stream().GpsTimeSeen) roll_.ClockTime(now / archive::kMicrosPerSecond);
  if (run_.Active() && !evidenceTaken_ && firstByteMs_ >= 0) CheckEvidence(false);
  services_.Timers.After(1000, [this] { Tick(); });
}

void Recorder::ArchiveTick() {
  if (stopped_) return;
  if (sds_) {
    sds_->Tick(services_.UtcMicros());
    if (losses_) losses_->Tell();
    if (sdsFailure_.empty() && !sds_->Failure().empty()) {
      sdsFailure_ = sds_->Failure();
      Say("SDS archive: " + sdsFailure_);
    }
  }
  services_.Timers.After(kArchiveTickMs, [this] { ArchiveTick(); });
}

void Recorder::CheckEvidence(bool atEnd) {
  if (const auto found = evidence_.Settled()) return TakeEvidence(*found, true);
  if (!atEnd && NowMs() - firstByteMs_ < kEvidenceWaitMs) return;
  const stream::StreamState& s = run_.Stream();
  const auto best = evidence_.Best();
  if (atEnd && !best) {
    // The run ended before its stream showed a whole second: its rate is not known, and a
    // rate it has not shown would spread its samples over the wrong time.
    evidenceTaken_ = true;
    size_t bytes = 0;
    for (const auto& held : archiveHeld_) bytes += held.first.size();
    archiveHeld_.clear();
    Say("SDS archive: the run ended before its stream showed its rate and channels (" +
        std::to_string(bytes) + " bytes): not archived" +
        (settings_.SaveStream ? "; its data file holds them" : ""));
    return;
  }
  TakeEvidence(best.value_or(stream::StreamSettings{s.ChannelCount, s.SampleRate}), false);
}

void Recorder::TakeEvidence(const stream::StreamSettings& found, bool settled) {
  evidenceTaken_ = true;
  stream::StreamState& s = run_.Stream();
  const stream::StreamSettings inForce{s.ChannelCount, s.SampleRate};
  const std::string source = !s.NoRecorderHeader  ? "the recorder's header"
                             : s.ExtHeaderLoaded  ? "config.txt"
                             : settings_.Explicit ? "the options"
                                                  : "";
  if (!settled) {
    if (found != inForce &&
        stream::ParametersFit(found.ChannelCount, found.SampleRate, s.Capacity)) {
      Say("the stream showed too little to settle its settings: " + StreamSettingsText(inForce) +
          (source.empty() ? "" : ", from " + source) + " (it suggests " +
          StreamSettingsText(found) + ")");
    }
  } else {
    if (s.NoRecorderHeader) {
      Say("no header from the recorder: " + StreamSettingsText(found) + ", from the stream");
    }
    if (found != inForce &&
        stream::ParametersFit(found.ChannelCount, found.SampleRate, s.Capacity)) {
      if (!source.empty()) {
        Say(source + (source == "the options" ? " say " : " says ") + StreamSettingsText(inForce) +
            ", the stream " + StreamSettingsText(found) + ": recorded as the stream says");
      }
      s.ChannelCount = found.ChannelCount;
      s.SampleRate = found.SampleRate;
      run_.ReplaceHeader(
          WithValue(WithValue(s.HeaderBytes, "CH_NUM=", std::to_string(found.ChannelCount)),
                    "S_RATE=", std::to_string(found.SampleRate)));
    }
  }
  OpenArchive();
  // The bytes that waited, with the times they arrived.
  std::vector<std::pair<std::vector<uint8_t>, int64_t>> held;
  held.swap(archiveHeld_);
  for (const auto& [bytes, at] : held) {
    arrival_ = at;
    restarts_.Feed(bytes);
  }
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
  sds_->OnNote = [this](const std::string& note) { Say("SDS archive: " + note); };
  sds_->TapRecords(&tee_);
}

void Recorder::ArchiveLeftover(const std::filesystem::path& file) {
  // A completed leftover holds what the archive may lack: the last moments before a crash, and
  // the state of health not yet flushed. Samples the archive holds are left out.
  if (settings_.SdsDir.empty() || sds_) return;
  archive::SdsArchive sds(settings_.SdsDir);
  sds.Tap(&tee_);  // served live too, late, and its losses told
  std::unique_ptr<archive::MseedOutput> out;
  std::string refused;
  archive::PackSettings pack = settings_.Sds.Pack;
  pack.SplitAtMidnight = true;
  const archive::RecordingSummary s = archive::ReadRecording(
      file, {}, [&](const archive::RecordingSummary& plan) -> archive::TimedOutput* {
        archive::CodeSettings codes = settings_.Sds.Codes;
        if (codes.Components &&
            !archive::ValidComponents(*codes.Components, plan.Parameters->ChannelCount)) {
          codes.Components.reset();
        }
        const auto named = archive::CodesFor(*plan.Parameters, codes);
        if (!named) {
          refused = "the recorder's number is not known (" +
                    archive::NoRecorderNumber(*plan.Parameters) + "); give --station";
          return nullptr;
        }
        out =
            std::make_unique<archive::MseedOutput>(*named, plan.Parameters->SampleRate, pack, sds);
        return out.get();
      });
  if (out) out->Flush();
  const archive::WriteReport report = sds.EndInput();
  const size_t touched = report.Written.size();
  std::string failure = !refused.empty() ? refused : s.Failure;
  if (failure.empty() && !report.Incomplete.empty()) {
    failure = archive::Describe(report.Incomplete.front());
  } else if (failure.empty() && !report.Conflicts.empty()) {
    failure = archive::Describe(report.Conflicts.front());
  }
  const std::string name = file.filename().string();
  if (!failure.empty()) {
    Say("SDS archive: " + name + " not archived: " + failure);
  } else if (touched > 0) {
    Say("SDS archive: what it lacked of " + name + " is in it now (" + std::to_string(touched) +
        (touched == 1 ? " file)" : " files)"));
  }
}

void Recorder::StatusChanged(std::string_view text, acquisition::Tone /*tone*/) {
  const std::string line = Trimmed(text);
  if (line.empty()) return;
  // A run's own steps are said every time; faults at most once a minute of each kind.
  if (text == acquisition::texts::kWaitingForKuvo || text == acquisition::texts::kConnected) {
    services_.Say(line);
  } else {
    Say(line);
  }
}

void Recorder::RunReset() {
  roll_.FileStarted();
  // Every run shows its settings anew: the recorder may have changed them while the port was
  // away.
  evidence_ = stream::StreamEvidence();
  evidenceTaken_ = false;
  firstByteMs_ = -1;
  archiveHeld_.clear();
  bootSeen_ = false;
}

void Recorder::HeaderComposed() {
  if (!startTold_) TellStart();
  // A run that resumes after a pulled port knows the recorder's number from its last header:
  // the header of its data file says it too, as the file's name does.
  const stream::StreamState& s = run_.Stream();
  if (s.NoRecorderHeader && s.DeviceNo != "000") {
    run_.ReplaceHeader(WithValue(s.HeaderBytes, "DEV_NO=", s.DeviceNo));
  }
}

void Recorder::TellStart() {
  startTold_ = true;
  const StationSettings& o = settings_;
  const stream::StreamState& s = run_.Stream();
  std::string line = "recording " + platform::PortPath(o.Port) + ": ";
  if (o.SaveStream) {
    line += "data files in " + FolderText(o.WorkDir) + " (a new one every UTC " +
            (o.Roll == RollPeriod::kDay ? "day" : "hour") + ")";
  } else {
    line += "no data files";
  }
  if (o.Switches.SaveErrList || o.Switches.SaveShift) {
    line += o.Switches.SaveErrList && o.Switches.SaveShift ? ", error.csv and shift.csv"
            : o.Switches.SaveErrList                       ? ", error.csv"
                                                           : ", shift.csv";
  }
  const std::string source = s.ExtHeaderLoaded ? "config.txt"
                             : o.Explicit      ? "the options"
                                               : "the defaults";
  line += "; " + stream::StreamSettingsText({s.ChannelCount, s.SampleRate}) + ", gain " +
          std::to_string(s.Gain) + " from " + source +
          ", until the recorder's header or its stream says otherwise";
  if (!o.SdsDir.empty()) {
    const archive::CodeSettings& codes = o.Sds.Codes;
    line += "; SDS archive in " + FolderText(o.SdsDir) + " as " + codes.Network + "." +
            codes.Station.value_or("K and the recorder's number") + ", within " +
            std::to_string(o.Sds.Latency / archive::kMicrosPerSecond) +
            " s, dated by this computer's clock after " +
            std::to_string(o.Sds.GpsWait / archive::kMicrosPerSecond) + " s without GPS time";
  }
  if (!o.SeedLinkNote.empty()) line += "; " + o.SeedLinkNote;
  services_.Say(line);
}

void Recorder::RunStopped() {
  // Not asked for: the run ended by itself (a recording that failed).
  if (stopped_) return;
  stopped_ = true;
  CloseArchive();
  if (OnFailed) OnFailed();
}

void Recorder::PortLost(const std::string& /*reason*/) {
  if (!evidenceTaken_ && !archiveHeld_.empty()) CheckEvidence(true);
  restarts_.Flush();
  if (sds_) sds_->Break();  // the archive shows the gap where no data came
}

void Recorder::RecordingDone(const std::filesystem::path& file) {
  services_.Say(Trimmed(acquisition::texts::RecordedText(file)));
}

void Recorder::LeftoverFound(const recording::Recovery& what) {
  const std::string text = Trimmed(acquisition::texts::RecoveryText(what));
  if (!text.empty()) services_.Say(text);
  if (what.What == recording::Recovery::Kind::kRecovered) ArchiveLeftover(what.Final);
}

void Recorder::HeaderArriving(std::string_view header) {
  // A recorder that starts again (its boot lines and header, or a header with other settings)
  // begins a new file: the file before it keeps the header it was recorded with. Noise that
  // looks like a header block begins nothing.
  const stream::StreamState& s = run_.Stream();
  const bool again = stream::StartsAgain(header, s.HeaderBytes, bootSeen_);
  bootSeen_ = false;
  if (!again || s.GoodBlocks + s.BadBlocks == 0 || !run_.RecordingHoldsStream()) return;
  roll_.FileStarted();
  run_.RollRecording();
}

void Recorder::BlockStarting(uint8_t lead) {
  if (!roll_.RollAt(lead)) return;
  roll_.FileStarted();
  run_.RollRecording();
}

void Recorder::GpsBlockHandled() {
  const archive::GpsBlock block = archive::ReadGpsBlock(run_.Stream().GpsText);
  if (block.Complete && block.Time) roll_.TimeMessage(block.Time->Time / archive::kMicrosPerSecond);
}

}  // namespace kuvo::station
