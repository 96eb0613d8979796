// The plot window's clock: after every drawn second the window advances, and when it is full
// the next one starts. The flush point of the recording depends on it, drawn or not.
#pragma once

#include "stream/stream_events.h"
#include "stream/stream_state.h"

namespace kuvo::stream {

// Counts the second just drawn; true when the window is now full.
inline bool AdvancePlotSecond(StreamState& s) {
  ++s.PlotSecond;
  return s.PlotSecond > s.PlotSeconds - 1;
}

// Starts the next window at its left edge with an empty sample buffer.
inline void StartNextPlotWindow(StreamState& s) {
  s.PlotSecond = 0;
  s.SampleFill = 0;
  s.Redraw = true;
}

// Stream events for a run that keeps the plot window's time without drawing it.
class UndrawnPlotEvents : public StreamEvents {
 public:
  explicit UndrawnPlotEvents(StreamState& state) : s_(state) {}
  void SecondComplete() override {
    if (AdvancePlotSecond(s_)) StartNextPlotWindow(s_);
  }

 private:
  StreamState& s_;
};

}  // namespace kuvo::stream
