// QuorMonitor's boot window.
#pragma once

#include "monitor/ui/boot_window.h"

namespace kuvo::monitor::ui {

class TQuorMonitorBootForm : public BootWindow {};

}  // namespace kuvo::monitor::ui
