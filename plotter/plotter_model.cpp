// QuorPlotter's controls and run switches.
#include "plotter/plotter_model.h"

#include "monitor/monitor_texts.h"
#include "monitor/viewer_texts.h"
#include "plotter/plotter_texts.h"

namespace kuvo::plotter {

using namespace monitor::texts;
using namespace plotter::texts;
using monitor::Control;

PlotterModel::PlotterModel(monitor::ViewerServices services)
    : ViewerModel(stream::kPlotterCapacity, std::move(services)) {
  Init(std::make_unique<RowChart>(s_, form_, nullCanvas_), std::string(kPlotterCaption),
       std::string(kPlotterBootCaption));
}

void PlotterModel::BuildForm() {
  monitor::FormState& f = form_;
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
  f.Add(kSaveErrorCheckBox, std::string(kSaveLists)).Hint = kSaveErrorHint;
  Control& ext = f.Add(kLoadExtCheckBox, "Ext. Header");
  ext.Hint = kLoadExtHint;
  ext.Checked = true;
  f.Add(kAutoScaleCheckBox, "Auto Scale").Hint = kAutoScaleHint;
  // Shown, but the filter stays off in this program.
  f.Add(kFilterCheckBox, "High Pass").Enabled = false;

  f.Add("ZoomLabel", "Zoom");
  f.Add(kZoomInPanel, "++").Colour = monitor::colours::kZoomPanel;
  f.Add(kZoomOutPanel, "- -").Colour = monitor::colours::kZoomPanel;
  f.Add(kSecsLabel, "00");
  f.Add(kSecNameLabel, std::string(kSeconds));
  f.Add("AmplitudeLabel", "Amplitude");
  f.Add(kIncAmpPanel, "++").Colour = monitor::colours::kAmplitudePanel;
  f.Add(kDecAmpPanel, "- -").Colour = monitor::colours::kAmplitudePanel;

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

void PlotterModel::ReadRunSwitches() {
  const bool lists = form_.Get(kSaveErrorCheckBox).Checked;  // "Save Lists": both lists
  s_.SaveErrList = lists;
  s_.SaveShift = lists;
  s_.SaveStream = form_.Get(kSaveStreamCheckBox).Checked;
  s_.ResetOffset = true;
  s_.AutoScale = form_.Get(kAutoScaleCheckBox).Checked;
}

}  // namespace kuvo::plotter
