// The offload report as one picture, so that a team sees the season at a glance: one bar per
// day over the 24 hours of UTC, green where the recorder recorded, red in the gaps, grey where
// nothing was recorded; beside it the day's GPS-timed share and recorded hours. Days that are
// missing, short, hold unreadable recordings, a dead channel or one above the NHNM have their
// names in red. Without summaries of the
// recordings a day's bar shows its bytes against a whole day's (pale green).
#pragma once

#include "copier/offload_report.h"
#include "platform/image/raster.h"

namespace kuvo::copier {

inline constexpr platform::Rgb kRecordedColour{0, 150, 60};
inline constexpr platform::Rgb kFromBytesColour{160, 215, 170};
inline constexpr platform::Rgb kGapColour{215, 30, 30};
inline constexpr platform::Rgb kNoDataColour{225, 225, 225};
inline constexpr platform::Rgb kGpsColour{30, 90, 200};
inline constexpr platform::Rgb kTextColour{0, 0, 0};
inline constexpr platform::Rgb kFlagColour{215, 30, 30};

// Where the bars lie, for drawing and for checking a drawing.
struct PictureGeometry {
  int Width = 0, Height = 0;
  int BarLeft = 0, BarWidth = 0;  // 24 hours
  int FirstRowTop = 0, RowPitch = 0, BarHeight = 0;
  int LabelLeft = 0;
  int GpsLeft = 0, GpsWidth = 0;
};

PictureGeometry GeometryOf(const OffloadReport& report);
platform::Raster DrawReportPicture(const OffloadReport& report);

}  // namespace kuvo::copier
