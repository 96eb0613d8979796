// QuorPlotter's main window: the chart of rows with its run, save and display controls.
#pragma once

#include "monitor/ui/viewer_window.h"

namespace kuvo::plotter::ui {

class TQuorPlotterBootForm : public monitor::ui::BootWindow {};

class TQuorPlotterForm : public monitor::ui::ViewerWindow {
 public:
  explicit TQuorPlotterForm(const QStringList& args);

 protected:
  void BuildControls() override;
};

}  // namespace kuvo::plotter::ui
