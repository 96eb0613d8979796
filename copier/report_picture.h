// The offload report as one picture, so that a team sees the season at a glance: one bar per
// day over the 24 hours of UTC, green where the recorder recorded, red in the gaps, grey where
// nothing was recorded; beside it the day's GPS-timed share and recorded hours. Days that are
// missing, short, hold unreadable recordings, a dead channel or one above the NHNM have their
// names in red. Without summaries of the recordings a day's bar shows its bytes against a whole
// day's (pale green). Drawn on the same picture code as the quality plots.
#pragma once

#include "copier/offload_report.h"
#include "picture/canvas.h"

namespace kuvo::copier {

inline constexpr picture::Colour kRecordedColour{0, 150, 60};
inline constexpr picture::Colour kFromBytesColour{160, 215, 170};
inline constexpr picture::Colour kGapColour{215, 30, 30};
inline constexpr picture::Colour kNoDataColour{225, 225, 225};
inline constexpr picture::Colour kGpsColour{30, 90, 200};
inline constexpr picture::Colour kTextColour{0, 0, 0};
inline constexpr picture::Colour kFlagColour{215, 30, 30};

// Where the bars lie, in whole pixels, for drawing and for checking a drawing.
struct PictureGeometry {
  int Width = 0, Height = 0;
  int BarLeft = 0, BarWidth = 0;  // 24 hours
  int FirstRowTop = 0, RowPitch = 0, BarHeight = 0;
  int LabelLeft = 0;
  int GpsLeft = 0, GpsWidth = 0;
  int HoursLeft = 0;
};

PictureGeometry GeometryOf(const OffloadReport& report);
picture::Canvas DrawReportPicture(const OffloadReport& report,
                                  picture::Format format = picture::Format::kPng);

}  // namespace kuvo::copier
