// The triggers on a day plot (kuvo plot --triggers): a channel's triggers that overlap its day,
// as the reading has found them when the day is drawn, as the marks of the day's picture. A
// TriggerCollection fed alongside the day plots (quality::SinksAlongside, the trigger first) has
// seen every sample of a day once the day plot hands the day on: the triggers that began in it
// have ended, or are still on past its end.
#pragma once

#include <string>

#include "detect/trigger_collection.h"
#include "quality/day_plot_picture.h"

namespace kuvo::detect {

// The spans of the triggers of `id` that overlap the UTC day from `day`, and what they are ("3
// triggers (recursive STA/LTA 0.5 s / 10 s, on 3.5, off 1, band-pass 2-20 Hz)").
quality::DayPlotMarks DayMarks(const TriggerCollection& found, const std::string& id, Micros day);

}  // namespace kuvo::detect
