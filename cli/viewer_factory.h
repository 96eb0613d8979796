// The live viewer models that kuvo decode can run.
#pragma once

#include <memory>

#include "monitor/viewer_model.h"

namespace kuvo::cli {

// The monitor's model, or the plotter's.
std::unique_ptr<monitor::ViewerModel> MakeViewer(bool plotter, monitor::ViewerServices services);

}  // namespace kuvo::cli
