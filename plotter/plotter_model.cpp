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

acquisition::RunSwitches PlotterModel::ReadRunSwitches() const {
  acquisition::RunSwitches w = ViewerModel::ReadRunSwitches();
  w.SaveErrList = w.SaveShift = form_.Get(kSaveErrorCheckBox).Checked;  // "Save Lists": both lists
  w.ResetOffset = true;
  return w;
}

}  // namespace kuvo::plotter
