// QuorMonitor: the live monitor of a KUVO recorder's serial stream.
#include "monitor/ui/QuorMonitor1.h"
#include "monitor/ui/viewer_main.h"

int main(int argc, char** argv) { return kuvo::monitor::ui::RunViewer<kuvo::monitor::ui::TQuorMonitorForm>(argc, argv); }
