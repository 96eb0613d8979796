// QuorPlotter's window model: the live viewer with a chart of rows, one list switch for both
// lists, and none of the monitor's analysis, gain, GPS clock or recorder displays.
#pragma once

#include "monitor/viewer_model.h"
#include "plotter/row_chart.h"

namespace kuvo::plotter {

class PlotterModel : public monitor::ViewerModel {
 public:
  explicit PlotterModel(monitor::ViewerServices services);

  RowChart& Chart() { return static_cast<RowChart&>(Plot()); }

 protected:
  void BuildForm() override;
  acquisition::RunSwitches ReadRunSwitches() const override;
};

}  // namespace kuvo::plotter
