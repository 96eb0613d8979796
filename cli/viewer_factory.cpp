// Choosing the viewer model for kuvo decode.
#include "cli/viewer_factory.h"

#include "monitor/monitor_model.h"
#include "plotter/plotter_model.h"

namespace kuvo::cli {

std::unique_ptr<monitor::ViewerModel> MakeViewer(bool plotter, monitor::ViewerServices services) {
  if (plotter) return std::make_unique<plotter::PlotterModel>(std::move(services));
  return std::make_unique<monitor::MonitorModel>(std::move(services));
}

}  // namespace kuvo::cli
