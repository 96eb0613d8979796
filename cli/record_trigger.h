// kuvo record --trigger: the station's live trigger (detect/live_trigger.h) on the samples the
// live archive dates, each trigger and coincidence said in the log and appended as a line of
// JSON to triggers.jsonl in the data folder ({"trigger": {...}} or {"event": {...}}, the objects
// of kuvo trigger --json). Neither waits: a line is one write to a file that is never synced.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "archive/dated_samples.h"
#include "cli/trigger_options.h"

namespace kuvo::cli {

extern const char* const kStationTriggerUsage;

struct StationTriggerOptions {
  bool On = false;     // --trigger
  bool Given = false;  // a trigger option was given
  TriggerOptions Trigger;
};

// Takes --trigger or a trigger option; false when `a` is none.
bool TakeStationTriggerOption(ArgList& args, const std::string& a, StationTriggerOptions& o);
// A usage error when the options do not fit together, or when there is no archive to watch.
void CheckStationTrigger(const StationTriggerOptions& o, const std::filesystem::path& sds);

class StationTrigger {
 public:
  // Empty without --trigger.
  static std::unique_ptr<StationTrigger> Make(const StationTriggerOptions& o,
                                              const std::filesystem::path& dataDir,
                                              std::function<void(const std::string&)> say);
  ~StationTrigger();

  archive::DatedSamples* Watcher();

 private:
  struct Parts;
  explicit StationTrigger(std::unique_ptr<Parts> parts);
  void Append(const Json& line);
  std::unique_ptr<Parts> parts_;
};

}  // namespace kuvo::cli
