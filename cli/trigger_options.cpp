// The trigger's options and how its findings are written.
#include "cli/trigger_options.h"

#include <cmath>
#include <cstdio>

#include "archive/utc_time.h"
#include "detect/sta_lta.h"

namespace kuvo::cli {

// The settings of the function and the thresholds, as trigger, record and plot list them.
// clang-format off
#define KUVO_TRIGGER_SETTINGS_USAGE \
    "  --method classic|recursive  the STA/LTA: ObsPy's classic_sta_lta or recursive_sta_lta\n" \
    "                           (recursive)\n" \
    "  --sta S  --lta L         the short and long windows in seconds (0.5, 10)\n"
// Kept apart from the settings text above so that each usage text can put its own band-pass option
// between the two: --filter in one, --trigger-filter in the other.
#define KUVO_TRIGGER_THRESHOLDS_USAGE \
    "  --on X  --off Y          on at X or above, off below Y (3.5, 1)\n" \
    "  --max-length S           a trigger ends after S seconds at most (60)\n"

const char* const kTriggerOptionsUsage =
    "Trigger (defaults for a short-period sensor at 50 to 800 sps):\n"
    KUVO_TRIGGER_SETTINGS_USAGE
    "  --filter LOW-HIGH|none   the band-pass in Hz before the STA/LTA, kuvo plot's (2-20);\n"
    "                           none: the samples as they are\n"
    KUVO_TRIGGER_THRESHOLDS_USAGE
    "  --coincidence N          events: channels on at once whose weights (1 each) sum to\n"
    "                           N or more, as ObsPy's coincidence_trigger finds them\n"
    "  --weights FILE           each channel's weight in the coincidence sum, a line\n"
    "                           'XX.K017..DHZ 1.5' each; channels not in it take no part (all 1)\n"
    "  --channel ID[,ID...]     only these channels: NET.STA.LOC.CHA, its code (DHZ) or its\n"
    "                           component (Z) (every channel of ground motion)\n";

const char* const kPlotTriggerUsage =
    "Triggers (kuvo trigger's, defaults for a short-period sensor at 50 to 800 sps):\n"
    "  --triggers               run the trigger on each channel drawn and mark its triggers:\n"
    "                           a line at the on time, the trace to the off time in orange\n"
    KUVO_TRIGGER_SETTINGS_USAGE
    "  --trigger-filter LOW-HIGH|none  the trigger's band-pass in Hz (2-20) of the counts as\n"
    "                           they are, whatever --filter draws; none: unfiltered\n"
    KUVO_TRIGGER_THRESHOLDS_USAGE;

#undef KUVO_TRIGGER_SETTINGS_USAGE
#undef KUVO_TRIGGER_THRESHOLDS_USAGE
// clang-format on

namespace {

// Cuts the list at its commas and drops empty parts, so "DHZ,,DHN" gives DHZ and DHN, and ","
// gives an empty list. Blanks are kept as part of an id.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  size_t from = 0;
  // After a trailing comma `from` equals the size, which substr still accepts: it returns an empty
  // part, and the loop then ends for want of another comma.
  while (from <= list.size()) {
    const size_t comma = list.find(',', from);
    const std::string part = list.substr(from, comma == std::string::npos ? comma : comma - from);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return parts;
}

// Rounded to `decimals` places: no binary noise in the text.
double Rounded(double value, int decimals) {
  // 7.346 to 2 places: 734.6 rounds to 735, which gives 7.35. A half goes away from zero.
  const double scale = std::pow(10, decimals);
  return std::round(value * scale) / scale;
}

// "12:00:03.25": the UTC time of day to the nearest hundredth of a second.
std::string ClockText(archive::Micros t) {
  constexpr archive::Micros kHundredth = 10'000;
  // Half a step is added so that flooring rounds to the nearest hundredth. This comes before the
  // split into calendar fields so that a carry reaches the minute and hour: 12:00:59.996 becomes
  // 12:01:00.00, not a second of 60.
  const archive::Micros shifted = t + kHundredth / 2;
  // In C++ the remainder of a negative number is negative or zero, so the step is added and the
  // remainder taken again: for -3000 it is 7000, and the result is -10000.
  const archive::Micros rounded =
      shifted - ((shifted % kHundredth) + kHundredth) % kHundredth;  // floored, also before 1970
  const archive::CalendarTime c = archive::ToCalendar(rounded);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", c.Hour, c.Minute, c.Second,
                c.Microsecond / 10000);
  return text;
}

}  // namespace

// The value is taken from `args` only once the name has matched, so on false the caller can go on
// to try its own options. Ranges are checked here one value at a time; how the values fit together
// waits for CheckTriggerSettings, since options may come in any order.
bool TakeTriggerSetting(ArgList& args, const std::string& a, detect::TriggerSettings& s,
                        const std::string& filterOption) {
  if (a == "--method") {
    const std::string v = args.Value(a);
    const std::optional<detect::Method> method = detect::ParseMethod(v);
    if (!method) throw UsageError("--method takes classic or recursive, not '" + v + "'");
    s.Kind = *method;
  } else if (a == "--sta") {
    s.StaSeconds = args.RealValue(a, 1e-3, 3600);
  } else if (a == "--lta") {
    s.LtaSeconds = args.RealValue(a, 1e-3, 86'400);
  } else if (a == filterOption) {
    const std::string v = args.Value(a);
    std::string why;
    // An empty Filter stands both for "none" and for a band that could not be parsed, so the next
    // line looks at the text again to tell them apart.
    s.Filter = v == "none" ? std::nullopt : quality::ParseBand(v, why);
    if (!s.Filter && v != "none") throw UsageError(a + ": " + why + ", or none");
  } else if (a == "--on") {
    s.On = args.RealValue(a, 1e-6, 1e12);
  } else if (a == "--off") {
    s.Off = args.RealValue(a, 1e-6, 1e12);
  } else if (a == "--max-length") {
    s.MaxSeconds = args.RealValue(a, 1e-3, 1e8);
  } else {
    return false;
  }
  return true;
}

bool TakeTriggerOption(ArgList& args, const std::string& a, TriggerOptions& o) {
  // The empty branch is deliberate: a setting already taken skips the other names and reaches the
  // return of true.
  if (TakeTriggerSetting(args, a, o.Settings, "--filter")) {
  } else if (a == "--coincidence") {
    o.Coincidence = args.RealValue(a, 1e-6, 1e9);
  } else if (a == "--weights") {
    o.WeightsFile = args.Value(a);
  } else if (a == "--channel") {
    // Ids are appended, so a repeated --channel adds to the list instead of replacing it.
    for (const std::string& id : Split(args.Value(a))) o.Channels.push_back(id);
    if (o.Channels.empty()) throw UsageError("--channel needs a channel");
  } else {
    return false;
  }
  return true;
}

void CheckTriggerSettings(const detect::TriggerSettings& s) {
  if (s.Off > s.On) {
    throw UsageError("--off (" + PlainNumber(s.Off) + ") must not be above --on (" +
                     PlainNumber(s.On) + ")");
  }
  if (s.StaSeconds >= s.LtaSeconds) {
    throw UsageError("--sta (" + PlainNumber(s.StaSeconds) + " s) must be shorter than --lta (" +
                     PlainNumber(s.LtaSeconds) + " s)");
  }
}

// An empty result means that no coincidence was asked for; a mistake in the options throws
// instead.
std::optional<detect::CoincidenceSettings> CheckTriggerOptions(const TriggerOptions& o) {
  CheckTriggerSettings(o.Settings);
  // Must stay ahead of the early return below, or a weights file given without --coincidence would
  // be silently ignored.
  if (o.WeightsFile && !o.Coincidence) throw UsageError("--weights needs --coincidence N");
  if (!o.Coincidence) return std::nullopt;
  detect::CoincidenceSettings c;
  c.Threshold = *o.Coincidence;
  if (o.WeightsFile) {
    std::string why;
    c.ChannelWeights = detect::ReadWeights(*o.WeightsFile, why);
    if (!c.ChannelWeights) throw UsageError("--weights " + o.WeightsFile->string() + ": " + why);
  }
  return c;
}

Json TriggerJson(const detect::Trigger& t) {
  Json j = Json::object();
  j["id"] = t.Id;
  j["on"] = archive::IsoText(t.On, 6);
  j["off"] = archive::IsoText(t.Off, 6);
  j["peak"] = Rounded(t.Peak, 2);
  return j;
}

Json SumJson(double sum) {
  // A whole sum becomes an integer so that it is written as 3, not 3.0. The bound keeps the cast
  // within int64_t and excludes infinity; 2.5 goes on to the rounding below.
  if (sum == std::floor(sum) && std::abs(sum) < 1e15) return static_cast<int64_t>(sum);
  return Rounded(sum, 6);
}

Json EventJson(const detect::Event& e) {
  Json j = Json::object();
  j["time"] = archive::IsoText(e.Time, 6);
  // Converted to double before the division to keep the fraction: 4,200,000 microseconds give 4.2.
  j["duration"] = Rounded(static_cast<double>(e.Duration()) / archive::kMicrosPerSecond, 6);
  Json ids = Json::array();
  for (const detect::Trigger& t : e.Triggers) ids.push_back(t.Id);
  j["ids"] = ids;
  j["coincidence_sum"] = SumJson(e.CoincidenceSum);
  return j;
}

// The peak has one decimal here against two in TriggerJson, and the time is without its date.
std::string TriggerLine(const detect::Trigger& t) {
  char peak[32];
  std::snprintf(peak, sizeof peak, "%.1f", t.Peak);
  return "trigger on " + t.Id + " at " + ClockText(t.On) + ", peak " + peak;
}

std::string EventLine(const detect::Event& e) {
  char text[64];
  std::snprintf(text, sizeof text, " for %.2f s, sum ",
                static_cast<double>(e.Duration()) / archive::kMicrosPerSecond);
  std::string ids;
  for (const detect::Trigger& t : e.Triggers) ids += (ids.empty() ? "" : ", ") + t.Id;
  // The sum goes through SumJson, so the log line and the event's JSON show the same number.
  return "coincidence at " + ClockText(e.Time) + text + SumJson(e.CoincidenceSum).dump() + ": " +
         ids;
}

}  // namespace kuvo::cli
