// The recorder's converter as the programs see it: what one count is worth in volts.
#pragma once

#include <cstdint>

namespace kuvo {

// Input voltage of one count at gain 1: a full scale of 2^24 counts is about 4.096 V. The
// pre-amplifier gain divides it.
constexpr double kVoltsPerCount = 2.4414e-7;
// The same exactly, for the response in station metadata and spectra: 2^24 counts per 4.096 V.
constexpr double kCountsPerVolt = 16'777'216 / 4.096;
// The converter's limits: a sample at either one may have been clipped.
constexpr int32_t kConverterMin = -8'388'608;
constexpr int32_t kConverterMax = 8'388'607;

}  // namespace kuvo
