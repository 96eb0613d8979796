// The checks at the end of every plot window: dynamic range, offset and peak-to-peak voltage
// of each channel, shown as texts in three groups of labels.
#pragma once

#include <string>

#include "common/converter.h"
#include "monitor/form_state.h"
#include "monitor/plot_model.h"
#include "stream/stream_state.h"

namespace kuvo::monitor {

using kuvo::kVoltsPerCount;
constexpr double kFullScale = 16'777'216;
constexpr double kDecibelsPerBit = 6.02;

// A value in volts as text: width 6, two decimals, in V, mV or µV.
std::string VoltText(double volts);
// The dynamic range for an rms noise in counts: "bits |" and "dB".
std::string DynamicRangeText(double rms);

// Dynamic range of every channel, and the offset when it is being reset.
void NoiseCheck(const stream::StreamState& s, const PlotModel& plot, FormState& form);
// Peak-to-peak voltage of every channel.
void SignalCheck(const stream::StreamState& s, const PlotModel& plot, FormState& form);

// The labels of channel c (0-based) in each group.
std::string NoiseLabel(int c);
std::string OffsetLabel(int c);
std::string VoltLabel(int c);

}  // namespace kuvo::monitor
