// QuorMonitor's main window.
#include "monitor/ui/QuorMonitor1.h"

#include "monitor/monitor_model.h"
#include "monitor/signal_checks.h"
#include "monitor/ui/QuorMonitorBoot1.h"
#include "monitor/viewer_texts.h"

namespace kuvo::monitor::ui {

using namespace texts;

TQuorMonitorForm::TQuorMonitorForm(const QStringList& args)
    : ViewerWindow([](ViewerServices services) { return std::make_unique<MonitorModel>(std::move(services)); },
                   std::make_unique<TQuorMonitorBootForm>()) {
  Setup(args);
}

void TQuorMonitorForm::BuildControls() {
  QFont small = font();
  small.setPointSize(8);
  Content()->setFont(small);
  auto at = [this](QWidget* w, int x, int y, int width, int height) { band_.push_back({w, x, y, width, height}); };

  // Recorder type, rate and gain.
  QGroupBox* type = Group(kTypeGroupBox);
  at(type, 8, 0, 100, 56);
  Radio("Ch1RadioButton", type)->setGeometry(8, 16, 88, 18);
  Radio("Ch3RadioButton", type)->setGeometry(8, 34, 88, 18);
  QGroupBox* rate = Group(kSrateGroupBox);
  at(rate, 8, 58, 100, 116);
  QGroupBox* gain = Group(kGainGroupBox);
  at(gain, 112, 0, 66, 174);
  int rateRow = 0, gainRow = 0;
  for (const RadioButton& b : kRadioButtons) {
    if (b.Kind == RadioKind::kRate) Radio(b.Name, rate)->setGeometry(8, 16 + 19 * rateRow++, 88, 18);
    if (b.Kind == RadioKind::kGain) Radio(b.Name, gain)->setGeometry(8, 16 + 22 * gainRow++, 54, 18);
  }

  // What to save and where the header comes from.
  QGroupBox* save = Group(kSaveGroupBox);
  at(save, 184, 0, 120, 78);
  Check(kSaveStreamCheckBox, save)->setGeometry(8, 16, 108, 18);
  Check(kSaveErrorCheckBox, save)->setGeometry(8, 35, 108, 18);
  Check(kSaveShiftCheckBox, save)->setGeometry(8, 54, 108, 18);
  QGroupBox* load = Group(kLoadGroupBox);
  at(load, 184, 82, 120, 42);
  Check(kLoadExtCheckBox, load)->setGeometry(8, 16, 108, 18);
  QGroupBox* devNo = Group("DevNoGroupBox");
  at(devNo, 184, 128, 58, 46);
  Label(kDevNoLabel, devNo)->setGeometry(6, 18, 46, 20);
  QGroupBox* version = Group("VersionGroupBox");
  at(version, 246, 128, 82, 46);
  Label(kVersionLabel, version)->setGeometry(6, 18, 72, 20);

  // Display: filter, offset, scale, zoom and amplitude.
  at(Check(kFilterCheckBox), 334, 2, 110, 18);
  Control(kFilterCheckBox)->setToolTip(" 1st Order High Pass @ 0.5 Hz");
  at(Check(kOffsetCheckBox), 334, 22, 110, 18);
  at(Check(kAutoScaleCheckBox), 334, 42, 110, 18);
  at(Label("ZoomLabel"), 334, 66, 110, 16);
  at(Panel(kZoomInPanel, [this] { Model().ZoomInPanelClick(); }), 334, 82, 52, 28);
  at(Panel(kZoomOutPanel, [this] { Model().ZoomOutPanelClick(); }), 390, 82, 52, 28);
  at(Label("AmplitudeLabel"), 334, 116, 110, 16);
  at(Panel(kIncAmpPanel, [this] { Model().IncAmpPanelClick(); }), 334, 132, 52, 28);
  at(Panel(kDecAmpPanel, [this] { Model().DecAmpPanelClick(); }), 390, 132, 52, 28);
  for (auto name : {"ZoomLabel", "AmplitudeLabel"}) static_cast<QLabel*>(Control(name))->setAlignment(Qt::AlignCenter);

  // Stream errors and the GPS clock.
  QGroupBox* errors = Group("ErrorGroupBox");
  at(errors, 452, 0, 120, 84);
  const std::pair<const char*, std::string_view> rows[] = {
      {"BlockErrorNameLabel", kBlockErrorLabel}, {"SecErrorNameLabel", kSecErrorLabel}, {"SpsErrorNameLabel", kSpsErrorLabel}};
  for (int i = 0; i < 3; ++i) {
    Label(rows[i].first, errors)->setGeometry(8, 18 + 21 * i, 40, 18);
    QLabel* value = Label(rows[i].second, errors);
    value->setGeometry(50, 18 + 21 * i, 62, 18);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  at(Label("GpsClockNameLabel"), 452, 90, 120, 16);
  QLabel* clock = Label(kGpsLabel);
  QFont big = small;
  big.setPointSize(14);
  big.setBold(true);
  clock->setFont(big);
  at(clock, 452, 106, 120, 26);
  at(Label("SatNameLabel"), 452, 136, 30, 16);
  at(Label(kSatLabel), 484, 136, 24, 16);
  at(Label(kTempValLabel), 512, 136, 40, 16);
  at(Label("TempNameLabel"), 554, 136, 18, 16);
  at(Label("ShiftNameLabel"), 452, 154, 60, 16);
  at(Label(kShiftValLabel), 512, 154, 60, 16);

  // Signal checks, one row per channel.
  for (int c = 0; c < 3; ++c) at(Label("ChannelRow" + std::to_string(c + 1) + "Label"), 580, 20 + 18 * c, 30, 16);
  const struct {
    const char* group;
    std::string (*label)(int);
    int x, w;
  } checks[] = {{"NoiseGroupBox", NoiseLabel, 612, 160}, {"OffsetGroupBox", OffsetLabel, 776, 78}, {"VoltGroupBox", VoltLabel, 858, 78}};
  for (const auto& g : checks) {
    QGroupBox* box = Group(g.group);
    at(box, g.x, 0, g.w, 78);
    for (int c = 0; c < 3; ++c) {
      QLabel* label = Label(g.label(c), box);
      label->setGeometry(4, 18 + 18 * c, g.w - 8, 16);
      label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
  }

  // The port and START.
  at(PortCombo(kPortComboBox), 612, 90, 160, 26);
  ColourPanel* start = Panel(kStartPanel, [this] { Model().StartPanelClick(); });
  QFont startFont = small;
  startFont.setPointSize(16);
  startFont.setBold(true);
  start->setFont(startFont);
  at(start, 776, 86, 160, 84);
}

void TQuorMonitorForm::LayoutControls(int top) {
  for (const Place& p : band_) p.Widget->setGeometry(p.X, top + 6 + p.Y, p.W, p.H);
}

}  // namespace kuvo::monitor::ui
