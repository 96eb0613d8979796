// QuorMonitor's controls and checks.
#include "monitor/monitor_model.h"

#include "monitor/monitor_texts.h"
#include "monitor/signal_checks.h"
#include "monitor/viewer_texts.h"

namespace kuvo::monitor {

using namespace texts;

// Sets up the monitor's window on the shared viewer and measures the signal whenever a plot window
// ends. BuildForm creates the result labels for each channel, and WindowFull has the checks fill
// them. Both sides meet only in the form, through names from NoiseLabel, OffsetLabel and
// VoltLabel.
MonitorPlot::MonitorPlot(stream::StreamState& state, FormState& form, Canvas& canvas)
    : PlotModel(state, form, canvas, PlotGeometry{}) {}

// EndSecond calls this before StartNextPlotWindow, so both checks still read the finished window's
// rows.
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
  AddSharedControls("Save Err List");
  FormState& f = form_;
  f.Add(kGainGroupBox, " Gain ");
  for (const RadioButton& b : kRadioButtons) {
    if (b.Kind == RadioKind::kGain) f.Add(b.Name, std::string(b.Caption));
  }
  f.Edit("Gain16RadioButton").Checked = true;
  f.Add(kSaveShiftCheckBox, "Save Shift").Hint = kSaveShiftHint;
  f.Add(kLoadGroupBox, " Load ");

  f.Add("DevNoGroupBox", " Kuvo No. ");
  f.Add(kDevNoLabel, "000");
  f.Add("VersionGroupBox", " Version ");
  f.Add(kVersionLabel, "");
  Control& offset = f.Add(kOffsetCheckBox, "RST Offset");
  offset.Hint = kOffsetHint;
  offset.Checked = true;

  f.Add("GpsClockNameLabel", "GPS Clock");
  f.Add(kGpsLabel, "");
  // The literal is split because a hex escape takes every hex digit that follows, and C is one.
  f.Add("TempNameLabel", "\xC2\xB0" "C");
  f.Add(kTempValLabel, "");
  f.Add("ShiftNameLabel", "Time Shift");
  f.Add(kShiftValLabel, "");

  f.Add("NoiseGroupBox", " Dynamic Range ");
  f.Add("OffsetGroupBox", " Offset ");
  f.Add("VoltGroupBox", " Volt PP ");
  // Rows exist for kMaxChannels whatever the stream carries; the checks fill only the first
  // ChannelCount of them.
  for (int c = 0; c < stream::kMaxChannels; ++c) {
    f.Add("ChannelRow" + std::to_string(c + 1) + "Label", "Ch " + std::to_string(c + 1));
    f.Add(NoiseLabel(c), "");
    f.Add(OffsetLabel(c), "");
    f.Add(VoltLabel(c), "");
  }
}

}  // namespace kuvo::monitor
