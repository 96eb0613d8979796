// The picture of a channel's probabilistic PSD as the field draws it (ObsPy's PPSD plot is what
// users hold it against): the histogram of the segments in colour with its colour scale (the
// share of segments in each 1 dB cell, on a fixed scale of 0 to 30 % so that pictures of
// different stations and spans compare), the mode, the mean, the 10th, 50th and 90th
// percentiles, Peterson's low and high noise models (in acceleration), period on a log axis,
// the stream, time span and number of segments in the heading.
#pragma once

#include <string>

#include "picture/canvas.h"
#include "quality/ppsd.h"

namespace kuvo::quality {

// A plot picture and where its parts lie, for a test of its layout.
struct PlotPicture {
  picture::Canvas Canvas;
  picture::Box Plot;       // the plot's area
  picture::Box ColourBar;  // the colour scale
};

// The top of the colour scale: a cell of more of the segments is drawn in its top colour.
inline constexpr double kPpsdTopPercent = 30;

// "Amplitude [dB rel. 1 (m/s²)²/Hz]", or in counts.
std::string PowerAxisName(bool acceleration);
// "2026-12-15 12:00 to 2026-12-15 16:00 UTC, 7 one-hour segments", or that there is none.
std::string SegmentSpanText(const ChannelPpsd& ppsd);

// `acceleration`: the PSD is in dB rel. 1 (m/s²)²/Hz (else counts²/Hz).
PlotPicture DrawPpsd(const ChannelPpsd& ppsd, const std::string& id, bool acceleration,
                     picture::Format format);

}  // namespace kuvo::quality
