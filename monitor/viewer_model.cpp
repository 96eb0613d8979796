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

// s_ refers to the stream state inside run_, so run_ must stay declared before it. services_ is
// declared later still, so services is moved from only after run_ has taken its parts. plot_ is
// null until Init, and the methods that forward to it must not be called earlier.
ViewerModel::ViewerModel(const stream::StreamCapacity& capacity, ViewerServices services)
    : run_(capacity,
           acquisition::RunServices{services.Port, services.Timers, services.Clock,
                                    services.WorkDir, services.Watch},
           *this),
      s_(run_.Stream()),
      services_(std::move(services)) {}

ViewerModel::~ViewerModel() = default;

void ViewerModel::AddSharedControls(std::string listsCaption) {
  FormState& f = form_;
  // Disabled until StartTimerTimer has scanned the ports or, when a port was given as argument,
  // until that run has stopped.
  f.Add(kPortComboBox, std::string(kNoPort)).Enabled = false;
  f.Add(kStartPanel, std::string(kStart));
  f.Add(kStatusBar, std::string(kScanning));
  f.Add(kTypeGroupBox, " Kuvo Type ");
  f.Add(kSrateGroupBox, " Srate ");
  for (const RadioButton& b : kRadioButtons) {
    // Gain buttons are left out here, so a form may lack them; SetFormParams asks Has before it
    // uses a button.
    if (b.Kind != RadioKind::kGain) f.Add(b.Name, std::string(b.Caption));
  }
  // InitParams sets 3 channels and 100 samples per second without touching the buttons, so these
  // two checks have to agree with it.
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
  f.Add(kRecordingLabel, "");
}

// Called from the derived constructor, where the virtual BuildForm already reaches the derived
// version. The plot is stored first, so BuildForm can use it.
void ViewerModel::Init(std::unique_ptr<PlotModel> plot, std::string caption, std::string bootCaption) {
  plot_ = std::move(plot);
  caption_ = std::move(caption);
  boot_.Caption = std::move(bootCaption);
  BuildForm();
}

// Text and colour are set together, so the colour of an earlier status does not stay behind a new
// text.
void ViewerModel::SetStatus(std::string_view text, std::optional<Rgb> colour) {
  form_.SetCaption(kStatusBar, std::string(text));
  form_.SetColour(kStatusBar, colour);
}

// StartRun locks and RunStopped unlocks. The start panel is not in the list, because it has to
// turn into STOP during the run.
void ViewerModel::LockRunControls(bool locked) {
  for (std::string_view name : kRunLocked) form_.SetEnabled(name, !locked);
}

WindowLayout ViewerModel::StartTimerTimer(const std::vector<std::string>& args, int screenHeight) {
  WindowLayout layout = plot_->SetSize(screenHeight);
  InitParams();
  // Until this is set, Run() reports kScanning whatever the state of run_.
  started_ = true;
  // A recording that a crash or a power cut left unfinished is completed before anything else.
  run_.RecoverLeftover();
  // Only the first argument is read, and no scan takes place. The caption is set before the click
  // because StartRun takes the port's name from it.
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
  // Enabled even when the scan found nothing: the caption is then still kNoPort, but a name can be
  // typed into the box.
  form_.SetEnabled(kStartPanel, true);
  return layout;
}

// Runs once, before any recovery or run. The values hold until a radio button or the run itself
// changes them.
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

acquisition::RunSwitches ViewerModel::ReadRunSwitches() const {
  // Not every form has every box; a missing one counts as unchecked.
  auto checked = [this](std::string_view name) { return form_.Has(name) && form_.Get(name).Checked; };
  acquisition::RunSwitches w;
  w.SaveErrList = checked(kSaveErrorCheckBox);
  w.SaveShift = checked(kSaveShiftCheckBox);
  w.SaveStream = checked(kSaveStreamCheckBox);
  w.ResetOffset = checked(kOffsetCheckBox);
  w.AutoScale = checked(kAutoScaleCheckBox);
  w.UseExtHeader = checked(kLoadExtCheckBox);
  return w;
}

void ViewerModel::RunReset() {
  // A new run, by START or by a port that came back, records into a file of its own: the name
  // of the one before no longer describes what is being written.
  SetRecordingNote("");
  for (std::string_view label : {kBlockErrorLabel, kSecErrorLabel, kSpsErrorLabel}) {
    form_.SetCaption(label, "0");
  }
  plot_->StartRun();
  // Goes over all kMaxChannels, not just ChannelCount. After a run with three channels, a run with
  // one would otherwise keep showing the old texts of the other two.
  for (int c = 0; c < stream::kMaxChannels; ++c) {
    form_.SetCaption(NoiseLabel(c), "");
    form_.SetCaption(VoltLabel(c), "");
    form_.SetCaption(OffsetLabel(c), "");
  }
}

// Brings the controls in line with the stream state. For SampleRate 100 it finds the rate button
// whose value is 100 and passes it to RadioButtonClick, which writes the same 100 back and
// unchecks the others of that kind. A value without a button leaves the checks as they were.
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
    // Checks the named button and unchecks the rest of its kind, as Qt's own exclusion is switched
    // off. A click on the button already chosen leaves it checked in the form. An unknown name
    // changes nothing.
    for (const RadioButton& other : kRadioButtons) {
      if (other.Kind == b.Kind) form_.SetChecked(other.Name, other.Name == name);
    }
  }
}

void ViewerModel::CheckBoxClick(std::string_view name, bool checked) {
  // Stored for every box. Those without a branch below need no more here; the run's switches are
  // read from the form at START.
  form_.SetChecked(name, checked);
  if (name == kOffsetCheckBox) {
    s_.ResetOffset = checked;
  } else if (name == kFilterCheckBox) {
    // The filter takes effect with the next block; "RST Offset" makes no sense with it on.
    s_.HighPassOn = checked;
    s_.ResetOffset = !checked;
    // Switching the filter off checks the offset box again, even if the user had unchecked it
    // before switching the filter on.
    form_.SetChecked(kOffsetCheckBox, !checked);
    form_.SetEnabled(kOffsetCheckBox, !checked);
    // Switched on for the first time during a run: the shift for the run's rate, not none.
    if (checked && s_.HighPassShift == 0) run_.SetHighPassShift();
  }
}

// Nothing is opened or checked here; StartRun later passes the caption to the run as its port.
void ViewerModel::PortComboBoxChange(const std::string& text) { form_.SetCaption(kPortComboBox, text); }

void ViewerModel::FormDblClick() {
  boot_.Visible = true;
  // A count changes even when Visible is already true, so a repeated request can still be told
  // from no request.
  ++boot_.ShowRequests;
}

void ViewerModel::StartPanelClick() {
  // A reference into the form, whose caption Stop and StartRun may change through the run's
  // events; it is therefore compared only before those calls.
  const std::string& caption = form_.Get(kStartPanel).Caption;
  if (caption == kStop) {
    run_.Stop();
  } else if (caption == kStart && run_.State() == RunState::kReady) {
    StartRun();
  } else if (run_.State() == RunState::kStarting) {
    // A click on the greyed panel while the missing-config message stands: the user wants
    // out, so the run ends as soon as the message has had its two seconds.
    run_.StopAfterPause();
  }
}

void ViewerModel::StartRun() {
  form_.SetColour(kStartPanel, std::nullopt);
  // Stays disabled until Connecting turns the panel into STOP or RunStopped brings START back.
  form_.SetEnabled(kStartPanel, false);
  SetStatus("", std::nullopt);
  LockRunControls(true);
  form_.SetCaption(kGpsLabel, "");
  form_.SetCaption(kShiftValLabel, "");
  form_.SetColour(kLoadExtCheckBox, std::nullopt);
  // Must come last: the run may report events from within Start, and the resets above would
  // overwrite what those events show.
  run_.Start(form_.Get(kPortComboBox).Caption, ReadRunSwitches());
}

// There are three outcomes: a loaded header colours the box lime and sets the controls from its
// values, a wanted but unloaded one turns it red, and one not asked for changes nothing.
void ViewerModel::HeaderComposed() {
  if (s_.ExtHeaderLoaded) {
    form_.SetColour(kLoadExtCheckBox, colours::kLime);
    SetFormParams();
  } else if (s_.UseExtHeader) {
    // Unchecked, so the next START does not ask for the header again unless the user checks the
    // box.
    form_.SetChecked(kLoadExtCheckBox, false);
    form_.SetColour(kLoadExtCheckBox, colours::kRed);
  }
}

void ViewerModel::Connecting() {
  // From here on StartPanelClick stops the run, and the window's closeEvent recognises a running
  // run by this same caption.
  form_.SetCaption(kStartPanel, std::string(kStop));
  form_.SetColour(kStartPanel, colours::kYellow);
  form_.SetEnabled(kStartPanel, true);
}

void ViewerModel::RecordingRefused() {
  // The next START reads this box, so it runs without saving the stream until the user checks it
  // again.
  form_.SetChecked(kSaveStreamCheckBox, false);
  form_.SetColour(kSaveStreamCheckBox, colours::kRed);
}

// Undoes what StartRun and Connecting did to the controls, and replaces the last status the run
// showed.
void ViewerModel::RunStopped() {
  form_.SetCaption(kStartPanel, std::string(kStart));
  form_.SetColour(kStartPanel, colours::kAqua);
  form_.SetEnabled(kStartPanel, true);
  SetStatus(kCheckPort, colours::kYellow);
  LockRunControls(false);
}

void ViewerModel::StatusChanged(std::string_view text, acquisition::Tone tone) {
  using acquisition::Tone;
  // Without a default the compiler can warn when a tone is added but not handled here.
  switch (tone) {
    case Tone::kNone:
      return SetStatus(text, std::nullopt);
    case Tone::kRed:
      return SetStatus(text, colours::kRed);
    case Tone::kYellow:
      return SetStatus(text, colours::kYellow);
    case Tone::kLime:
      return SetStatus(text, colours::kLime);
    case Tone::kSilver:
      return SetStatus(text, colours::kSilver);
  }
}

void ViewerModel::SetRecordingNote(std::string text) {
  form_.SetCaption(kRecordingLabel, std::move(text));
}

void ViewerModel::RecordingDone(const std::filesystem::path& file) {
  SetRecordingNote(acquisition::texts::RecordedText(file));
}

// Shares its label with RecordingDone: the later text replaces the earlier, and RunReset clears
// either.
void ViewerModel::LeftoverFound(const recording::Recovery& what) {
  SetRecordingNote(acquisition::texts::RecoveryText(what));
}

void ViewerModel::DataBlockHandled() {
  // Each count is written only once its flag is set, so the "0" from RunReset stands until then.
  if (s_.BlockErrorSeen) form_.SetCaption(kBlockErrorLabel, std::to_string(s_.BadBlocks));
  if (s_.SecErrorSeen) form_.SetCaption(kSecErrorLabel, std::to_string(s_.SecErrors));
  if (s_.SpsErrorSeen) form_.SetCaption(kSpsErrorLabel, std::to_string(s_.SpsErrors));
}

void ViewerModel::GpsBlockHandled() {
  // On an error the last good time and satellite count stay on show.
  if (s_.GpsErrorSeen) return;
  form_.SetCaption(kGpsLabel, s_.GpsHour + ":" + s_.GpsMinute + ":" + s_.GpsSecondText);
  form_.SetCaption(kSatLabel, s_.SatCount);
  if (s_.TempSeen) form_.SetCaption(kTempValLabel, s_.TemperatureText);
}

void ViewerModel::ShiftBlockHandled() {
  form_.SetCaption(kShiftValLabel, stream::BlockDecoder::ShiftText(s_.ShiftMicros));
}

void ViewerModel::HeaderApplied(stream::HeaderVerdict /*verdict*/, bool parametersChanged) {
  // The plot learns of changed parameters before the controls are set from them.
  if (parametersChanged) plot_->ParametersChanged();
  SetFormParams();
  // The box is unchecked although the colour is lime, so the next START does not use the extended
  // header unless it is checked again.
  form_.SetChecked(kLoadExtCheckBox, false);
  form_.SetColour(kLoadExtCheckBox, colours::kLime);
  // The fields go to the boot memo without a show request, so a header does not bring the boot
  // window forward.
  for (std::string& field : stream::HeaderFields(s_.HeaderBytes)) boot_.AddLine(std::move(field));
}

void ViewerModel::BootStarted() {
  boot_.Visible = true;
  ++boot_.ShowRequests;
}

void ViewerModel::BootLineReceived(std::string_view line) {
  // With 2000 lines held, AddLine first drops the oldest 1000 and then adds this one, leaving
  // 1001.
  boot_.AddLine(std::string(line));
}

// Visible is left as it is: the main window is raised at its next render and the boot window stays
// open.
void ViewerModel::BootEnded() { ++boot_.RaiseMainRequests; }

}  // namespace kuvo::monitor
