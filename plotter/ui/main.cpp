// QuorPlotter: the reduced live viewer of a KUVO recorder's serial stream.
#include "monitor/ui/viewer_main.h"
#include "plotter/ui/QuorPlotter1.h"

int main(int argc, char** argv) { return kuvo::monitor::ui::RunViewer<kuvo::plotter::ui::TQuorPlotterForm>(argc, argv); }
