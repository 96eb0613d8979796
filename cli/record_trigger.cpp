// The station's live trigger, its log lines and its triggers.jsonl.
#include "cli/record_trigger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "detect/live_trigger.h"

namespace kuvo::cli {

// The text ends in a colon because --help prints kTriggerOptionsUsage straight after it; the two
// have to stay in that order.
const char* const kStationTriggerUsage =
    "  --trigger                the trigger on the live samples, as the archive dates them (it\n"
    "                           needs --sds or --seedlink): each trigger and each coincidence\n"
    "                           of the station's channels in the log and in triggers.jsonl in\n"
    "                           the data folder; the trigger's options are kuvo trigger's:\n";

// A trigger option alone sets Given and leaves On as it was. Options may come in any order, so
// whether --trigger is there too is judged by CheckStationTrigger once the whole command line is
// read.
bool TakeStationTriggerOption(ArgList& args, const std::string& a, StationTriggerOptions& o) {
  if (a == "--trigger") {
    o.On = true;
    return true;
  }
  if (!TakeTriggerOption(args, a, o.Trigger)) return false;
  o.Given = true;
  return true;
}

// `sds` has to be the folder as PlaceSeedLinkState leaves it: with --seedlink and no --sds it is
// then the station's own archive, and the trigger is accepted.
void CheckStationTrigger(const StationTriggerOptions& o, const std::filesystem::path& sds) {
  if (o.Given && !o.On) throw UsageError("the trigger's options need --trigger");
  if (!o.On) return;
  // The result is dropped here; Make calls this again for the value it hands to LiveTrigger.
  CheckTriggerOptions(o.Trigger);
  if (sds.empty()) {
    throw UsageError(
        "--trigger needs --sds DIR or --seedlink: it runs on the samples the live "
        "archive dates");
  }
}

struct StationTrigger::Parts {
  std::unique_ptr<detect::LiveTrigger> Trigger;
  std::function<void(const std::string&)> Say;
  std::filesystem::path File;
  // Stays -1 when the file could not be opened: Append then returns at once and the destructor
  // closes nothing.
  int Fd = -1;
  // Cleared by the next line written whole, so a lasting failure is reported once and a later one
  // is reported again.
  bool Failed = false;  // said once
};

std::unique_ptr<StationTrigger> StationTrigger::Make(const StationTriggerOptions& o,
                                                     const std::filesystem::path& dataDir,
                                                     std::function<void(const std::string&)> say) {
  if (!o.On) return nullptr;
  auto parts = std::make_unique<Parts>();
  parts->Trigger = std::make_unique<detect::LiveTrigger>(
      o.Trigger.Settings, CheckTriggerOptions(o.Trigger), o.Trigger.Channels);
  parts->Say = std::move(say);
  parts->File = dataDir / "triggers.jsonl";
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<StationTrigger> made(new StationTrigger(std::move(parts)));
  Parts& p = *made->parts_;
  // The callbacks hold the plain address of the StationTrigger, which does not change when the
  // unique_ptr is returned. They belong to the LiveTrigger inside parts_, so they must not be
  // called once the object is gone.
  p.Trigger->OnTrigger = [raw = made.get()](const detect::Trigger& t) {
    raw->parts_->Say(TriggerLine(t));
    raw->Append(Json{{"trigger", TriggerJson(t)}});
  };
  p.Trigger->OnEvent = [raw = made.get()](const detect::Event& e) {
    raw->parts_->Say(EventLine(e));
    raw->Append(Json{{"event", EventJson(e)}});
  };
  p.Trigger->OnNote = [raw = made.get()](const std::string& note) {
    raw->parts_->Say("trigger: " + note);
  };
  // Lines are added after those of earlier runs, and a symbolic link in the file's place makes the
  // open fail. A failure does not stop the station: Make still returns a trigger, which speaks
  // through the log.
  p.Fd = ::open(p.File.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (p.Fd < 0) {
    p.Failed = true;
    p.Say("trigger: cannot write " + p.File.string() + ": " + std::strerror(errno) +
          "; the triggers go to the log only");
  }
  return made;
}

StationTrigger::StationTrigger(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

StationTrigger::~StationTrigger() {
  if (parts_->Fd >= 0) ::close(parts_->Fd);
}

// The pointer is borrowed: this object must outlive whatever uses it. RunRecordCommand declares
// the trigger before the recorder, so the recorder is destroyed first.
archive::DatedSamples* StationTrigger::Watcher() {
  return parts_->Trigger.get();
}

void StationTrigger::Append(const Json& value) {
  Parts& p = *parts_;
  if (p.Fd < 0) return;
  // One write of the whole line: a reader never sees half of one, and a full disk costs the
  // line, not the recording.
  const std::string line = JsonLine(value, JsonLayout::kSpaced) + "\r\n";
  const ssize_t n = ::write(p.Fd, line.data(), line.size());
  // A count below the line's size is a failure as well as -1; errno is meaningful only for -1, so
  // the short count gets its own words below.
  if (n == static_cast<ssize_t>(line.size())) {
    p.Failed = false;
    return;
  }
  if (!p.Failed) {
    p.Say("trigger: cannot write " + p.File.string() + ": " +
          (n < 0 ? std::strerror(errno) : "the disk is full") + "; the triggers go to the log");
  }
  p.Failed = true;
}

}  // namespace kuvo::cli
