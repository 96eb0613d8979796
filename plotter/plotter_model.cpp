// QuorPlotter's controls and run switches.
#include "plotter/plotter_model.h"

#include "monitor/viewer_texts.h"
#include "plotter/plotter_texts.h"

namespace kuvo::plotter {

using namespace monitor::texts;
using namespace plotter::texts;

PlotterModel::PlotterModel(monitor::ViewerServices services)
    : ViewerModel(stream::kPlotterCapacity, std::move(services)) {
  Init(std::make_unique<RowChart>(s_, form_, nullCanvas_), std::string(kPlotterCaption),
       std::string(kPlotterBootCaption));
}

void PlotterModel::BuildForm() {
  AddSharedControls(std::string(kSaveLists));
  // Shown, but the filter stays off in this program.
  form_.Edit(kFilterCheckBox).Enabled = false;
  form_.Add(kSecsLabel, "00");
  form_.Add(kSecNameLabel, std::string(kSeconds));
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
