// Run control and display of a live viewer.
#include "monitor/viewer_model.h"

#include "monitor/signal_checks.h"
#include "monitor/viewer_texts.h"
#include "stream/received_header.h"

namespace kuvo::monitor {

using namespace texts;

namespace {

// The controls that cannot change while a run lasts.
constexpr std::string_view kRunLocked[] = {kPortComboBox, kTypeGroupBox, kSrateGroupBox, kGainGroupBox,
                                           kSaveGroupBox, kAutoScaleCheckBox, kLoadGroupBox};

}  // namespace

ViewerModel::ViewerModel(const stream::StreamCapacity& capacity, ViewerServices services)
    : s_(capacity), services_(std::move(services)), dataFile_(s_, services_.WorkDir) {}

ViewerModel::~ViewerModel() = default;

void ViewerModel::AddSharedControls(std::string listsCaption) {
  FormState& f = form_;
  f.Add(kPortComboBox, std::string(kNoPort)).Enabled = false;
  f.Add(kStartPanel, std::string(kStart));
  f.Add(kStatusBar, std::string(kScanning));
  f.Add(kTypeGroupBox, " Kuvo Type ");
  f.Add(kSrateGroupBox, " Srate ");
  for (const RadioButton& b : kRadioButtons) {
    if (b.Kind != RadioKind::kGain) f.Add(b.Name, std::string(b.Caption));
  }
  f.Edit("Ch3RadioButton").Checked = true;
  f.Edit("sps100RadioButton").Checked = true;

  f.Add(kSaveGroupBox, " Save ");
  f.Add(kSaveStreamCheckBox, "Save Stream").Hint = kSaveStreamHint;
  f.Add(kSaveErrorCheckBox, std::move(listsCaption)).Hint = kSaveErrorHint;
  Control& ext = f.Add(kLoadExtCheckBox, "Ext. Header");
  ext.Hint = kLoadExtHint;
  ext.Checked = true;
  f.Add(kFilterCheckBox, "High Pass");
  f.Add(kAutoScaleCheckBox, "Auto Scale").Hint = kAutoScaleHint;

  f.Add("ZoomLabel", "Zoom");
  f.Add(kZoomInPanel, "++").Colour = colours::kZoomPanel;
  f.Add(kZoomOutPanel, "- -").Colour = colours::kZoomPanel;
  f.Add("AmplitudeLabel", "Amplitude");
  f.Add(kIncAmpPanel, "++").Colour = colours::kAmplitudePanel;
  f.Add(kDecAmpPanel, "- -").Colour = colours::kAmplitudePanel;

  f.Add("ErrorGroupBox", " Error List ");
  f.Add("BlockErrorNameLabel", "Block");
  f.Add(kBlockErrorLabel, "0");
  f.Add("SecErrorNameLabel", "Sec");
  f.Add(kSecErrorLabel, "0");
  f.Add("SpsErrorNameLabel", "sps");
  f.Add(kSpsErrorLabel, "0");
  f.Add("SatNameLabel", "Sats");
  f.Add(kSatLabel, "");
  f.Add(kImagePanel);
}

void ViewerModel::Init(std::unique_ptr<PlotModel> plot, std::string caption, std::string bootCaption) {
  plot_ = std::move(plot);
  caption_ = std::move(caption);
  boot_.Caption = std::move(bootCaption);
  BuildForm();
  decoder_.SetRecordSink(&dataFile_);
  reader_.SetRecordSink(&dataFile_);
}

std::optional<std::string> ViewerModel::TakeMessage() {
  auto message = std::move(message_);
  message_.reset();
  return message;
}

void ViewerModel::SetStatus(std::string_view text, std::optional<Rgb> colour) {
  form_.SetCaption(kStatusBar, std::string(text));
  form_.SetColour(kStatusBar, colour);
}

void ViewerModel::LockRunControls(bool locked) {
  for (std::string_view name : kRunLocked) form_.SetEnabled(name, !locked);
}

WindowLayout ViewerModel::StartTimerTimer(const std::vector<std::string>& args, int screenHeight) {
  WindowLayout layout = plot_->SetSize(screenHeight);
  InitParams();
  run_ = RunState::kReady;
  if (!args.empty()) {
    form_.SetCaption(kPortComboBox, args.front());
    form_.SetEnabled(kStartPanel, true);
    StartPanelClick();
    return layout;
  }
  Control& ports = form_.Edit(kPortComboBox);
  for (const std::string& port : services_.Scanner.AvailablePorts()) {
    ports.Items.push_back(port);
    ports.Caption = port;  // the last port found is the one offered
  }
  form_.SetEnabled(kPortComboBox, true);
  SetStatus(kCheckPort, colours::kYellow);
  form_.SetColour(kStartPanel, colours::kAqua);
  form_.SetEnabled(kStartPanel, true);
  return layout;
}

void ViewerModel::InitParams() {
  form_.Edit(kFilterCheckBox).Hint =
      std::string(kFilterHintHead) + "0.5" + std::string(kFilterHintTail);
  s_.StopRequested = false;
  s_.TempSeen = false;
  s_.ChannelCount = 3;
  s_.Gain = 16;
  s_.SampleRate = 100;
  plot_->InitParams();
}

void ViewerModel::ReadRunSwitches() {
  auto checked = [this](std::string_view name) { return form_.Has(name) && form_.Get(name).Checked; };
  s_.SaveErrList = checked(kSaveErrorCheckBox);
  s_.SaveShift = checked(kSaveShiftCheckBox);
  s_.SaveStream = checked(kSaveStreamCheckBox);
  s_.ResetOffset = checked(kOffsetCheckBox);
  s_.AutoScale = checked(kAutoScaleCheckBox);
}

void ViewerModel::InitStart() {
  ReadRunSwitches();
  for (std::string_view label : {kBlockErrorLabel, kSecErrorLabel, kSpsErrorLabel}) {
    form_.SetCaption(label, "0");
  }
  s_.ResetForRun();
  plot_->StartRun();
  for (int c = 0; c < stream::kMaxChannels; ++c) {
    form_.SetCaption(NoiseLabel(c), "");
    form_.SetCaption(VoltLabel(c), "");
    form_.SetCaption(OffsetLabel(c), "");
  }
}

void ViewerModel::SetFormParams() {
  form_.SetCaption(kDevNoLabel, s_.DeviceNo);
  form_.SetCaption(kVersionLabel, s_.VersionText);
  for (RadioKind kind : {RadioKind::kChannels, RadioKind::kGain, RadioKind::kRate}) {
    const int value = kind == RadioKind::kChannels ? s_.ChannelCount
                      : kind == RadioKind::kGain   ? s_.Gain
                                                   : s_.SampleRate;
    for (const RadioButton& b : kRadioButtons) {
      if (b.Kind == kind && b.Value == value && form_.Has(b.Name)) RadioButtonClick(b.Name);
    }
  }
}

void ViewerModel::RadioButtonClick(std::string_view name) {
  for (const RadioButton& b : kRadioButtons) {
    if (b.Name != name) continue;
    switch (b.Kind) {
      case RadioKind::kChannels: s_.ChannelCount = b.Value; break;
      case RadioKind::kRate: s_.SampleRate = b.Value; break;
      case RadioKind::kGain: s_.Gain = b.Value; break;
    }
    for (const RadioButton& other : kRadioButtons) {
      if (other.Kind == b.Kind) form_.SetChecked(other.Name, other.Name == name);
    }
  }
}

void ViewerModel::CheckBoxClick(std::string_view name, bool checked) {
  form_.SetChecked(name, checked);
  if (name == kOffsetCheckBox) {
    s_.ResetOffset = checked;
  } else if (name == kFilterCheckBox) {
    // The filter takes effect with the next block; "RST Offset" makes no sense with it on.
    s_.HighPassOn = checked;
    s_.ResetOffset = !checked;
    form_.SetChecked(kOffsetCheckBox, !checked);
    form_.SetEnabled(kOffsetCheckBox, !checked);
    // Switched on for the first time during a run: the shift for the run's rate, not none.
    if (checked && s_.HighPassShift == 0) decoder_.SetHighPassShift();
  }
}

void ViewerModel::PortComboBoxChange(const std::string& text) { form_.SetCaption(kPortComboBox, text); }

void ViewerModel::FormDblClick() {
  boot_.Visible = true;
  ++boot_.ShowRequests;
}

void ViewerModel::StartPanelClick() {
  const std::string& caption = form_.Get(kStartPanel).Caption;
  if (caption == kStop) {
    StopRun();
  } else if (caption == kStart && run_ == RunState::kReady) {
    StartRun();
  } else if (run_ == RunState::kStarting) {
    // A click on the greyed panel while the missing-config message stands: the user wants
    // out, so the run ends as soon as the message has had its two seconds.
    stopAfterPause_ = true;
  }
}

void ViewerModel::StartRun() {
  run_ = RunState::kStarting;
  ++runNumber_;
  stopAfterPause_ = false;
  form_.SetColour(kStartPanel, std::nullopt);
  form_.SetEnabled(kStartPanel, false);
  SetStatus("", std::nullopt);
  LockRunControls(true);
  form_.SetCaption(kGpsLabel, "");
  form_.SetCaption(kShiftValLabel, "");
  form_.SetColour(kLoadExtCheckBox, std::nullopt);

  s_.ExtHeaderLoaded = false;
  s_.NoRecorderHeader = true;
  s_.DeviceNo = "000";
  s_.VersionText = "n/a";
  s_.UseExtHeader = form_.Has(kLoadExtCheckBox) && form_.Get(kLoadExtCheckBox).Checked;
  InitStart();
  headerProblem_ = header_.BuildRecordingHeader(s_, services_.WorkDir);
  if (s_.ExtHeaderLoaded) {
    form_.SetColour(kLoadExtCheckBox, colours::kLime);
    SetFormParams();
  } else if (s_.UseExtHeader) {
    form_.SetChecked(kLoadExtCheckBox, false);
    form_.SetColour(kLoadExtCheckBox, colours::kRed);
  }
  if (!headerProblem_.StatusText.empty()) {
    // Red when the file was not used; yellow when it was, but not all of it fit the header.
    SetStatus(headerProblem_.StatusText, s_.ExtHeaderLoaded ? colours::kYellow : colours::kRed);
    // The message stays two seconds; the window stays live meanwhile.
    services_.Timers.After(2000, [this, run = runNumber_] {
      if (run != runNumber_ || run_ != RunState::kStarting) return;
      if (stopAfterPause_) {
        StopRun();
      } else {
        ContinueStart();
      }
    });
    return;
  }
  ContinueStart();
}

void ViewerModel::ContinueStart() {
  if (s_.HighPassOn) decoder_.SetHighPassShift();
  form_.SetCaption(kStartPanel, std::string(kStop));
  form_.SetColour(kStartPanel, colours::kYellow);
  form_.SetEnabled(kStartPanel, true);
  dataFile_.TakeStartClock(services_.Clock());
  Connect2Kuvo();
}

void ViewerModel::Connect2Kuvo() {
  if (auto error = services_.Port.Open(form_.Get(kPortComboBox).Caption)) {
    // Nothing of the run has started; STOP returns the window to Ready.
    message_ = std::string(kPortOpenFailed) + *error;
    run_ = RunState::kOpenFailed;
    return;
  }
  SetStatus(kWaitingForKuvo, colours::kSilver);
  if (s_.SaveErrList) lists_.ErrorList.Create(services_.WorkDir / stream::kErrorListName);
  if (s_.SaveShift) lists_.ShiftList.Create(services_.WorkDir / stream::kShiftListName);
  notRecorded_.clear();
  if (s_.SaveStream && !dataFile_.OpenDataFile()) {
    // The run goes on without recording; the status says why, and says it again at the end.
    form_.SetChecked(kSaveStreamCheckBox, false);
    form_.SetColour(kSaveStreamCheckBox, colours::kRed);
    notRecorded_ = std::string(kRecordingNotStarted) + dataFile_.OpenFailure();
    SetStatus(notRecorded_, colours::kRed);
  }
  held_.clear();
  reader_.Begin();
  run_ = RunState::kWaiting;
}

void ViewerModel::StopRun() {
  form_.SetCaption(kStartPanel, std::string(kStart));
  form_.SetColour(kStartPanel, colours::kAqua);
  form_.SetEnabled(kStartPanel, true);
  SetStatus(kCheckPort, colours::kYellow);
  LockRunControls(false);
  FinishRun();
}

void ViewerModel::FinishRun() {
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
    dataFile_.CloseDataFile();
  }
  lists_.CloseAll();
  services_.Port.Close();
  if (!dataFile_.Failure().empty()) {
    SetStatus(std::string(kRecordingFailed) + dataFile_.Failure(), colours::kRed);
  } else if (!notRecorded_.empty()) {
    SetStatus(notRecorded_, colours::kRed);
  } else {
    for (const stream::ListFile* list : {&lists_.ErrorList, &lists_.ShiftList}) {
      if (!list->Failure().empty()) SetStatus(std::string(kListFailed) + list->Failure(), colours::kRed);
    }
  }
}

void ViewerModel::EndRunOnFailure(std::string status) {
  StopRun();
  if (form_.Get(kStatusBar).Colour != colours::kRed) SetStatus(status, colours::kRed);
}

void ViewerModel::PortFailed(const std::string& reason) {
  if (run_ != RunState::kWaiting && run_ != RunState::kStreaming) return;
  const bool recording = dataFile_.IsOpen() && run_ == RunState::kStreaming;
  StopRun();
  std::string status = std::string(kPortLost) + reason;
  if (recording && dataFile_.Failure().empty()) {
    status += std::string(kRunEndedKept) + " as " + dataFile_.FinalPath().filename().string();
  }
  SetStatus(status, colours::kRed);
}

void ViewerModel::PortData(std::span<const uint8_t> bytes) {
  if (run_ != RunState::kWaiting && run_ != RunState::kStreaming) return;
  if (reader_.Held()) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    return;
  }
  Feed(bytes);
}

void ViewerModel::Feed(std::span<const uint8_t> bytes) {
  const size_t taken = reader_.Feed(bytes);
  if (taken < bytes.size() && reader_.Held()) held_.insert(held_.end(), bytes.begin() + taken, bytes.end());
  EndRunIfRecordingFailed();
}

void ViewerModel::EndRunIfRecordingFailed() {
  if (!dataFile_.Failure().empty() && run_ == RunState::kStreaming) {
    EndRunOnFailure(std::string(kRecordingFailed) + dataFile_.Failure());
  }
}

void ViewerModel::ReleaseHold() {
  DrainQueue();
  EndRunIfRecordingFailed();
}

void ViewerModel::DrainQueue() {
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

void ViewerModel::LeadFound() {
  SetStatus(kConnected, colours::kYellow);
  run_ = RunState::kStreaming;
}

void ViewerModel::DataBlockHandled() {
  if (SampleTap && !s_.BlockErrorSeen && s_.SampleFill >= s_.ChannelCount) {
    SampleTap(std::span<const int32_t>(s_.SampleBuffer).subspan(s_.SampleFill - s_.ChannelCount, s_.ChannelCount));
  }
  if (s_.BlockErrorSeen) form_.SetCaption(kBlockErrorLabel, std::to_string(s_.BadBlocks));
  if (s_.SecErrorSeen) form_.SetCaption(kSecErrorLabel, std::to_string(s_.SecErrors));
  if (s_.SpsErrorSeen) form_.SetCaption(kSpsErrorLabel, std::to_string(s_.SpsErrors));
}

void ViewerModel::GpsBlockHandled() {
  if (s_.GpsErrorSeen) return;
  form_.SetCaption(kGpsLabel, s_.GpsHour + ":" + s_.GpsMinute + ":" + s_.GpsSecondText);
  form_.SetCaption(kSatLabel, s_.SatCount);
  if (s_.TempSeen) form_.SetCaption(kTempValLabel, s_.TemperatureText);
}

void ViewerModel::ShiftBlockHandled() {
  form_.SetCaption(kShiftValLabel, stream::BlockDecoder::ShiftText(s_.ShiftMicros));
}

bool ViewerModel::HeaderBlockReceived() {
  const int32_t channels = s_.ChannelCount, rate = s_.SampleRate;
  const stream::HeaderVerdict verdict = stream::ParseReceivedHeader(s_);
  if (s_.HighPassOn) decoder_.SetHighPassShift();
  if (s_.ChannelCount != channels || s_.SampleRate != rate) plot_->ParametersChanged();
  SetFormParams();
  s_.NoRecorderHeader = false;
  form_.SetChecked(kLoadExtCheckBox, false);
  form_.SetColour(kLoadExtCheckBox, colours::kLime);
  if (verdict == stream::HeaderVerdict::kTaken) {
    SetStatus(kHeaderReceived, colours::kLime);
  } else {
    SetStatus(kHeaderRefused, colours::kRed);
  }
  for (std::string& field : stream::HeaderFields(s_.HeaderBytes)) boot_.AddLine(std::move(field));
  if (draining_) return false;
  // The header stays on screen for a second; the stream waits meanwhile.
  services_.Timers.After(1000, [this, run = runNumber_] {
    if (run == runNumber_) ReleaseHold();
  });
  return true;
}

void ViewerModel::BootStarted() {
  boot_.Visible = true;
  ++boot_.ShowRequests;
}

void ViewerModel::BootLineReceived(std::string_view line) {
  boot_.AddLine(std::string(line));
}

void ViewerModel::BootEnded() { ++boot_.RaiseMainRequests; }

}  // namespace kuvo::monitor
