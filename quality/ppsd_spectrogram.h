// The PSDs of a channel's segments over time, as a spectrogram: time on the x axis, period on a
// log y axis, each segment's PSD in colour from its start for a segment's step (half an hour),
// with its colour scale in dB; times without a segment (gaps) stay white.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "quality/ppsd.h"
#include "quality/ppsd_plot.h"

namespace kuvo::quality {

// One segment's PSD as the PPSD's segment observer gives it, per period bin (NaN: no value).
struct SegmentPsd {
  Micros Start = 0;
  std::vector<float> Db;
};

// The colour scale's ends: the 1st and 99th percentiles of the values, rounded out to 5 dB, so
// that one loud segment does not wash out the rest (values beyond take the ends' colours).
std::pair<double, double> SpectrogramRange(std::span<const SegmentPsd> segments);

// `stepSeconds`: the time from one segment's start to the next (the segment's length less the
// overlap). The segments in the order of their starts.
PlotPicture DrawSpectrogram(const ChannelPpsd& ppsd, std::span<const SegmentPsd> segments,
                            double stepSeconds, const std::string& id, bool acceleration,
                            picture::Format format);

}  // namespace kuvo::quality
