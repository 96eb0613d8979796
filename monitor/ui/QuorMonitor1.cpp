// QuorMonitor's main window.
#include "monitor/ui/QuorMonitor1.h"

#include <QAction>
#include <iostream>

#include "monitor/monitor_model.h"
#include "monitor/monitor_texts.h"
#include "monitor/signal_checks.h"
#include "monitor/ui/QuorMonitorBoot1.h"
#include "monitor/ui/spectrum_window.h"
#include "monitor/viewer_texts.h"

namespace kuvo::monitor::ui {

using namespace texts;

// Sets up the monitor's main window and feeds its live spectrum. The constructor takes the sensor
// argument out first, taps each good row of samples into spectrumSamples_, adds the action that
// opens the spectrum, and calls Setup last with the remaining arguments. Samples are collected
// from the start, whether or not the spectrum window exists, so it has data to show when first
// opened. Rendered passes the run's state on to that window, and BuildControls places the controls
// at fixed design coordinates.
TQuorMonitorForm::TQuorMonitorForm(const QStringList& args,
                                   const std::filesystem::path& settingsFile)
    : ViewerWindow(
          [](ViewerServices services) {
            return std::make_unique<MonitorModel>(std::move(services));
          },
          std::make_unique<TQuorMonitorBootForm>()) {
  const QStringList rest = TakeSensor(args, settingsFile);
  // Every good row of samples, as decoded (and high-passed when the box is checked).
  Model().Acquisition().SampleTap = [this](std::span<const int32_t> row) {
    spectrumSamples_.Add(Model().State(), row);
  };
  // Nothing on the window's face: the spectrum opens from the context menu or its key.
  auto* spectrum =
      new QAction(QString::fromUtf8(kSpectrumAction.data(), kSpectrumAction.size()), this);
  spectrum->setShortcut(QKeySequence(QString::fromUtf8(kSpectrumKey.data(), kSpectrumKey.size())));
  connect(spectrum, &QAction::triggered, this, [this] { OpenSpectrum(); });
  addAction(spectrum);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  Setup(rest);
}

TQuorMonitorForm::~TQuorMonitorForm() = default;

QStringList TQuorMonitorForm::TakeSensor(const QStringList& args,
                                         const std::filesystem::path& settingsFile) {
  // TakeSensorArgument works on this list in place. What is left in it afterwards becomes the
  // result, in the same order.
  std::vector<std::string> arguments;
  for (const QString& a : args) arguments.push_back(a.toStdString());
  sensor_ = quality::TakeSensorArgument(arguments, settingsFile);
  // A note about the sensor does not stop the program; it goes to the error stream and stays in
  // sensor_, which the spectrum window is given.
  if (!sensor_.Note.empty()) std::cerr << "QuorMonitor: " << sensor_.Note << "\n";
  QStringList rest;
  for (const std::string& a : arguments) rest << QString::fromStdString(a);
  return rest;
}

void TQuorMonitorForm::OpenSpectrum() {
  // Created at the first opening and reused after that.
  if (!spectrum_) spectrum_ = new SpectrumWindow(spectrumSamples_, sensor_, this);
  // Brings the data note up to date before the window is shown; it must follow the creation, since
  // Rendered does nothing without a window.
  Rendered();
  spectrum_->OpenBeside(
      this, findChild<QWidget*>(QString::fromUtf8(kImagePanel.data(), kImagePanel.size())));
}

void TQuorMonitorForm::Rendered() {
  if (!spectrum_) return;
  const FormState& form = Model().Form();
  // Added() tells whether any row has ever come: a fresh start of the buffer sets it to 0 but
  // counts the new row in the same call.
  spectrum_->SetDataNote(
      SpectrumDataNote(Model().Run(), form.Get(kStatusBar).Caption, spectrumSamples_.Added() > 0));
}

// At places a control by x, y, width and height on the window's content, Put inside its group box.
// Moving a group therefore takes its contents along, while neighbours must be moved by hand.
void TQuorMonitorForm::BuildControls() {
  // Recorder type, rate and gain.
  KuvoType(8, 0);
  QGroupBox* rate = Group(kSrateGroupBox);
  // Ends at 58 + 116 = 174, level with the bottom of the gain group.
  At(rate, 8, 58, 100, 116);
  QGroupBox* gain = Group(kGainGroupBox);
  At(gain, 112, 0, 66, 174);
  // Separate counters, each advanced only for its own kind, so the two kinds may be mixed in the
  // table. The third rate lands at 16 + 19 * 2 = 54.
  int rateRow = 0, gainRow = 0;
  for (const RadioButton& b : kRadioButtons) {
    if (b.Kind == RadioKind::kRate) Put(Radio(b.Name, rate), 8, 16 + 19 * rateRow++, 88, 18);
    if (b.Kind == RadioKind::kGain) Put(Radio(b.Name, gain), 8, 16 + 22 * gainRow++, 54, 18);
  }

  // What to save, where the header comes from, and the recorder.
  QGroupBox* save = Group(kSaveGroupBox);
  At(save, 184, 0, 120, 78);
  Put(Check(kSaveStreamCheckBox, save), 8, 16, 108, 18);
  Put(Check(kSaveErrorCheckBox, save), 8, 35, 108, 18);
  Put(Check(kSaveShiftCheckBox, save), 8, 54, 108, 18);
  QGroupBox* load = Group(kLoadGroupBox);
  At(load, 184, 82, 120, 42);
  Put(Check(kLoadExtCheckBox, load), 8, 16, 108, 18);
  QGroupBox* devNo = Group("DevNoGroupBox");
  At(devNo, 184, 128, 58, 46);
  Put(Label(kDevNoLabel, devNo), 6, 18, 46, 20);
  // The sample texts given to WidestText stand for the widest content a label has to show; change
  // them along with the label's format.
  WidestText(static_cast<QLabel*>(Control(kDevNoLabel)), "000");
  QGroupBox* version = Group("VersionGroupBox");
  At(version, 246, 128, 82, 46);
  Put(Label(kVersionLabel, version), 6, 18, 72, 20);
  WidestText(static_cast<QLabel*>(Control(kVersionLabel)), "V 3.21");

  // Display: filter, offset, scale, zoom and amplitude.
  At(Check(kFilterCheckBox), 334, 2, 110, 18);
  Control(kFilterCheckBox)->setToolTip(" 1st Order High Pass @ 0.5 Hz");
  At(Check(kOffsetCheckBox), 334, 22, 110, 18);
  At(Check(kAutoScaleCheckBox), 334, 42, 110, 18);
  ZoomAndAmplitude(334, 66);

  // Stream errors and the GPS clock.
  ErrorList(562, 0);
  At(Label("GpsClockNameLabel"), 562, 88, 120, 16);
  QLabel* clock = Label(kGpsLabel);
  QFont big = Content()->font();
  big.setPointSize(14);
  big.setBold(true);
  clock->setFont(big);
  At(clock, 562, 104, 120, 26);
  WidestText(clock, "00:00:00");
  At(Label("SatNameLabel"), 562, 134, 30, 16);
  At(Label(kSatLabel), 594, 134, 24, 16);
  WidestText(static_cast<QLabel*>(Control(kSatLabel)), "12");
  At(Label(kTempValLabel), 622, 134, 40, 16);
  WidestText(static_cast<QLabel*>(Control(kTempValLabel)), "-25.5");
  At(Label("TempNameLabel"), 664, 134, 18, 16);
  At(Label("ShiftNameLabel"), 562, 152, 60, 16);
  At(Label(kShiftValLabel), 622, 152, 60, 16);
  WidestText(static_cast<QLabel*>(Control(kShiftValLabel)), QString::fromUtf8("-999 \u00B5sec"));

  // Signal checks, one row per channel.
  for (int c = 0; c < 3; ++c)
    At(Label("ChannelRow" + std::to_string(c + 1) + "Label"), 690, 20 + 18 * c, 30, 16);
  // Each laid out for its widest figure (six characters and two decimals, and the unit).
  const struct {
    const char* group;
    std::string (*label)(int);
    int x, w;
    const char* widest;
  } checks[] = {{"NoiseGroupBox", NoiseLabel, 722, 140, " 24.00 bits | 144.49 dB"},
                {"OffsetGroupBox", OffsetLabel, 866, 74, "-999.99 mV"},
                {"VoltGroupBox", VoltLabel, 944, 72, "999.99 \u00B5V"}};
  for (const auto& g : checks) {
    QGroupBox* box = Group(g.group);
    At(box, g.x, 0, g.w, 78);
    for (int c = 0; c < 3; ++c) {
      QLabel* label = Label(g.label(c), box);
      Put(label, 4, 18 + 18 * c, g.w - 8, 16);
      WidestText(label, QString::fromUtf8(g.widest));
      // Aligned right, so the units stay in line while the number of digits changes.
      label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  PortAndStart(722, 84, 160, 60);
}

}  // namespace kuvo::monitor::ui
