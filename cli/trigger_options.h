// What kuvo trigger, kuvo record --trigger and kuvo plot --triggers share: the trigger's options
// and their texts, and how a trigger and an event are written (JSON, as --json and triggers.jsonl
// have them, and a line for the station's log).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/json_line.h"
#include "detect/channel_trigger.h"
#include "detect/live_trigger.h"

namespace kuvo::cli {

extern const char* const kTriggerOptionsUsage;
// kuvo plot's: --triggers, the settings of the function and the thresholds, and the trigger's
// band-pass as --trigger-filter (the plot's own is --filter).
extern const char* const kPlotTriggerUsage;

struct TriggerOptions {
  detect::TriggerSettings Settings;
  std::optional<double> Coincidence;
  std::optional<std::filesystem::path> WeightsFile;
  std::vector<std::string> Channels;  // --channel
};

// Takes an option of the function, the thresholds or the band-pass (named `filterOption`); false
// when `a` is none.
bool TakeTriggerSetting(ArgList& args, const std::string& a, detect::TriggerSettings& s,
                        const std::string& filterOption);
// A usage error where the settings do not fit together (--off above --on, an STA not shorter
// than the LTA).
void CheckTriggerSettings(const detect::TriggerSettings& s);
// Takes a trigger option; false when `a` is none.
bool TakeTriggerOption(ArgList& args, const std::string& a, TriggerOptions& o);
// Once every option is read: a usage error where they do not fit together (--off above --on,
// an STA not shorter than the LTA, --weights without --coincidence, a weights file that cannot
// be read); the coincidence with its weights, when asked for.
std::optional<detect::CoincidenceSettings> CheckTriggerOptions(const TriggerOptions& o);

// {"id": ..., "on": ..., "off": ..., "peak": ...}: times in UTC to the microsecond, the peak to
// two decimals.
Json TriggerJson(const detect::Trigger& t);
// {"time": ..., "duration": ..., "ids": [...], "coincidence_sum": ...}.
Json EventJson(const detect::Event& e);
// A coincidence sum as JSON: whole when it is (the count of channels weighing 1).
Json SumJson(double sum);
// "trigger on XX.K017..DHZ at 12:00:03.25, peak 7.3".
std::string TriggerLine(const detect::Trigger& t);
// "coincidence at 12:00:03.25 for 4.20 s, sum 3: XX.K017..DHZ, XX.K017..DHN, XX.K017..DHE".
std::string EventLine(const detect::Event& e);

}  // namespace kuvo::cli
