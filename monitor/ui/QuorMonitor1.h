// QuorMonitor's main window: the live plot with its run, save, display and analysis controls.
#pragma once

#include "monitor/ui/viewer_window.h"

namespace kuvo::monitor::ui {

class TQuorMonitorForm : public ViewerWindow {
 public:
  explicit TQuorMonitorForm(const QStringList& args);

 protected:
  void BuildControls() override;
  void LayoutControls(int top) override;

 private:
  struct Place {
    QWidget* Widget;
    int X, Y, W, H;
  };
  std::vector<Place> band_;  // controls below the plot, by their offset from its bottom edge
};

}  // namespace kuvo::monitor::ui
