// QuorMonitor's window model: the live viewer with gain selection, recorder number and version,
// GPS clock, time shift, temperature, and the signal checks at the end of every plot window.
#pragma once

#include "monitor/viewer_model.h"

namespace kuvo::monitor {

// The monitor's plot: at the end of every window the signal checks run.
class MonitorPlot : public PlotModel {
 public:
  MonitorPlot(stream::StreamState& state, FormState& form, Canvas& canvas);

 protected:
  void WindowFull() override;
};

class MonitorModel : public ViewerModel {
 public:
  explicit MonitorModel(ViewerServices services);

 protected:
  void BuildForm() override;
};

}  // namespace kuvo::monitor
