// The picture of a channel's probabilistic PSD as the field draws it: the histogram of the
// segments, the 10th, 50th and 90th percentiles and the mode, Peterson's low and high noise
// models (in acceleration), period on a log axis, the stream and time span in the title.
#pragma once

#include <string>

#include "platform/image/raster.h"
#include "quality/ppsd.h"

namespace kuvo::quality {

// `acceleration`: the PSD is in dB rel. 1 (m/s^2)^2/Hz (else counts^2/Hz).
platform::Raster DrawPpsd(const ChannelPpsd& ppsd, const std::string& id, bool acceleration);

}  // namespace kuvo::quality
