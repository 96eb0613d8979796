// QuorMonitor's main window: the live plot with its run, save, display and analysis controls.
#pragma once

#include "monitor/ui/viewer_window.h"

namespace kuvo::monitor::ui {

class TQuorMonitorForm : public ViewerWindow {
 public:
  explicit TQuorMonitorForm(const QStringList& args);

 protected:
  void BuildControls() override;
};

}  // namespace kuvo::monitor::ui
