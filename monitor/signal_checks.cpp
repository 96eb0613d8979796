// Dynamic range, offset and peak-to-peak voltage of a plot window.
#include "monitor/signal_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kuvo::monitor {
namespace {

// Turns the samples of a finished plot window into the texts of the result labels. NoiseCheck
// measures the scatter around the plot's ChannelMean and may show that mean as the offset, while
// SignalCheck finds the extremes. Both go through the interleaved sample buffer, where row r of
// channel c is at r * ch + c, and leave a label's old text when they have no value.
std::string Fixed(double value, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "%*.2f", width, value);
  return text;
}

}  // namespace

std::string NoiseLabel(int c) { return "Noise" + std::to_string(c + 1) + "Label"; }
std::string OffsetLabel(int c) { return "Offset" + std::to_string(c + 1) + "Label"; }
std::string VoltLabel(int c) { return "Volt" + std::to_string(c + 1) + "Label"; }

// The unit is chosen before rounding: 0.0005 V becomes 0.5 mV and then 500.00 µV, and zero also
// ends in µV.
std::string VoltText(double volts) {
  const char* unit = " V";
  if (std::fabs(volts) < 1) {
    volts *= 1000;
    unit = " mV";
    if (std::fabs(volts) < 1) {
      volts *= 1000;
      unit = " \xC2\xB5V";
    }
  }
  return Fixed(volts, 6) + unit;
}

// Needs rms above 0. An rms of 16 counts gives 120.41 dB and 20.00 bits.
std::string DynamicRangeText(double rms) {
  const double db = 20 * std::log10(kFullScale / rms);
  return Fixed(db / kDecibelsPerBit, 6) + " bits |" + Fixed(db, 7) + " dB";
}

// Both checks read the rows the window actually holds: a full window's PlotSeconds x SampleRate,
// fewer when a zoom click ended it early.

void NoiseCheck(const stream::StreamState& s, const PlotModel& plot, FormState& form) {
  const int32_t ch = s.ChannelCount, rows = plot.RowsFilled();
  for (int32_t c = 0; c < ch; ++c) {
    if (rows >= 2) {
      double sum = 0;
      for (int32_t r = 0; r < rows; ++r) {
        // ChannelMean comes from a first second, not from all these rows, so later drift raises
        // the rms.
        const double d = double(s.SampleBuffer[r * ch + c]) - plot.ChannelMean[c];
        sum += d * d;
      }
      const double rms = std::sqrt(sum / (rows - 1));
      // A flat channel has rms 0, which would divide by zero in DynamicRangeText.
      if (rms > 0) form.SetCaption(NoiseLabel(c), DynamicRangeText(rms));
    }
    if ((s.ResetOffset || s.HeaderPending) && s.Gain > 0) {
      form.SetCaption(OffsetLabel(c), VoltText(plot.ChannelMean[c] * kVoltsPerCount / s.Gain));
    }
  }
}

void SignalCheck(const stream::StreamState& s, const PlotModel& plot, FormState& form) {
  const int32_t ch = s.ChannelCount, rows = plot.RowsFilled();
  if (rows < 1 || s.Gain <= 0) return;
  for (int32_t c = 0; c < ch; ++c) {
    int32_t lo = s.SampleBuffer[c], hi = lo;
    for (int32_t r = 1; r < rows; ++r) {
      lo = std::min(lo, s.SampleBuffer[r * ch + c]);
      hi = std::max(hi, s.SampleBuffer[r * ch + c]);
    }
    // Converting hi to double first keeps a wide swing from overflowing int32_t.
    form.SetCaption(VoltLabel(c), VoltText(std::fabs((double(hi) - lo) * kVoltsPerCount / s.Gain)));
  }
}

}  // namespace kuvo::monitor
