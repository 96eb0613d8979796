// The picture of an event of the network (or of one channel's trigger): its channels one above
// the other, stations in the order their first trigger came on (those without one after them),
// each trace band-passed, drawn from its min/max per pixel column and scaled to its own largest
// value (given at its right); each trigger's on and off marked on its channel with the time
// between shaded; the time along the bottom in UTC; the event's time and coincidence sum (or the
// trigger's channel and peak) in the title, how the triggers were found under it. Every label is
// measured before it is placed, so none touches another whatever the ids and the channels.
#pragma once

#include <string>
#include <vector>

#include "detect/channel_trigger.h"
#include "detect/coincidence.h"
#include "detect/event_traces.h"
#include "detect/event_windows.h"
#include "picture/canvas.h"

namespace kuvo::detect {

struct EventPictureLabels {
  TimeWindow Window;
  // What the picture shows: an event, or one channel's trigger as an event of that one channel.
  Event Subject;
  bool OfEvent = true;
  // The other triggers that overlap the window (of the same channels or others), marked fainter.
  std::vector<Trigger> Others;
  TriggerSettings Settings;  // how the triggers were found, for the heading
};

// Where things are: a time at X(time), channel Rows[r] from RowTop(r) for RowHeight pixels, the
// window's columns from Left to Left + Columns.
struct EventPictureGeometry {
  int Left = 0, Top = 0, Columns = 0, RowHeight = 0;
  int Width = 0, Height = 0;
  TimeWindow Window;
  std::vector<std::string> Rows;
  double X(Micros time) const;
  double RowTop(int row) const { return Top + static_cast<double>(row) * RowHeight; }
};

struct EventPicture {
  picture::Canvas Canvas;
  EventPictureGeometry Geometry;
};

// `traces`: each channel's, of the same number of columns.
EventPicture DrawEventPicture(const std::vector<ChannelTrace>& traces,
                              const EventPictureLabels& labels, picture::Format format);

// "recursive STA/LTA 0.5 s / 10 s, on 3.5, off 1, band-pass 2-20 Hz": the settings, short.
std::string SettingsText(const TriggerSettings& settings);

}  // namespace kuvo::detect
