// QuorMonitor's controls and checks.
#include "monitor/monitor_model.h"

#include "monitor/monitor_texts.h"
#include "monitor/signal_checks.h"
#include "monitor/viewer_texts.h"

namespace kuvo::monitor {

using namespace texts;

MonitorPlot::MonitorPlot(stream::StreamState& state, FormState& form, Canvas& canvas)
    : PlotModel(state, form, canvas, PlotGeometry{}) {}

void MonitorPlot::WindowFull() {
  NoiseCheck(s_, *this, form_);
  SignalCheck(s_, *this, form_);
}

MonitorModel::MonitorModel(ViewerServices services)
    : ViewerModel(stream::kMonitorCapacity, std::move(services)) {
  Init(std::make_unique<MonitorPlot>(s_, form_, nullCanvas_), std::string(kMonitorCaption),
       std::string(kMonitorBootCaption));
}

void MonitorModel::BuildForm() {
  FormState& f = form_;
  Control& port = f.Add(kPortComboBox, std::string(kNoPort));
  port.Enabled = false;
  f.Add(kStartPanel, std::string(kStart));
  f.Add(kStatusBar, std::string(kScanning));

  f.Add(kTypeGroupBox, " Kuvo Type ");
  f.Add(kSrateGroupBox, " Srate ");
  f.Add(kGainGroupBox, " Gain ");
  for (const RadioButton& b : kRadioButtons) f.Add(b.Name, std::string(b.Caption));
  f.Edit("Ch3RadioButton").Checked = true;
  f.Edit("sps100RadioButton").Checked = true;
  f.Edit("Gain16RadioButton").Checked = true;

  f.Add(kSaveGroupBox, " Save ");
  f.Add(kSaveStreamCheckBox, "Save Stream").Hint = kSaveStreamHint;
  f.Add(kSaveErrorCheckBox, "Save Err List").Hint = kSaveErrorHint;
  f.Add(kSaveShiftCheckBox, "Save Shift").Hint = kSaveShiftHint;
  f.Add(kLoadGroupBox, " Load ");
  Control& ext = f.Add(kLoadExtCheckBox, "Ext. Header");
  ext.Hint = kLoadExtHint;
  ext.Checked = true;

  f.Add("DevNoGroupBox", " Kuvo No. ");
  f.Add(kDevNoLabel, "000");
  f.Add("VersionGroupBox", " Version ");
  f.Add(kVersionLabel, "");

  f.Add(kFilterCheckBox, "High Pass");
  Control& offset = f.Add(kOffsetCheckBox, "RST Offset");
  offset.Hint = kOffsetHint;
  offset.Checked = true;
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

  f.Add("GpsClockNameLabel", "GPS Clock");
  f.Add(kGpsLabel, "");
  f.Add("SatNameLabel", "Sats");
  f.Add(kSatLabel, "");
  f.Add("TempNameLabel", "\xC2\xB0" "C");
  f.Add(kTempValLabel, "");
  f.Add("ShiftNameLabel", "Time Shift");
  f.Add(kShiftValLabel, "");

  f.Add("NoiseGroupBox", " Dynamic Range ");
  f.Add("OffsetGroupBox", " Offset ");
  f.Add("VoltGroupBox", " Volt PP ");
  for (int c = 0; c < stream::kMaxChannels; ++c) {
    f.Add("ChannelRow" + std::to_string(c + 1) + "Label", "Ch " + std::to_string(c + 1));
    f.Add(NoiseLabel(c), "");
    f.Add(OffsetLabel(c), "");
    f.Add(VoltLabel(c), "");
  }
  f.Add(kImagePanel);
}

}  // namespace kuvo::monitor
