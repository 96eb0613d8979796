// The plotter's chart: a page of rows, each row one plot window, one below the other in every
// channel's lane; the page is cleared when it is full. Zoom steps go in minutes above a minute.
#pragma once

#include "monitor/plot_model.h"

namespace kuvo::plotter {

class RowChart : public monitor::PlotModel {
 public:
  RowChart(stream::StreamState& state, monitor::FormState& form, monitor::Canvas& canvas);

  void InitParams() override;
  void StartRun() override;
  void ParametersChanged() override;
  void RecomputeLayout() override;
  void ZoomInPanelClick() override;
  void ZoomOutPanelClick() override;

  int32_t RowsPerLane = 30;
  int32_t RowIndex = 0;

 protected:
  // The end of a second ends a row when the row is full, and the page after its last row.
  void EndSecond() override;

 private:
  // Zoom clicks end the page with the next completed second.
  void EndPageOnNextSecond();
  void ShowSpan();
};

}  // namespace kuvo::plotter
