// kuvo copy: the card copier without a window, for unattended offload. Runs the same operations
// as QuorCopy_F on the directories it is given, prints the status texts as they change and at
// the end the offload report written beside the copies.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/progress_line.h"
#include "cli/sensor_option.h"
#include "copier/archive_summarizer.h"
#include "copier/copier_model.h"
#include "copier/offload_report.h"
#include "copier/roles.h"
#include "platform/drives/device_notifier.h"
#include "platform/drives/linux_drive_source.h"
#include "platform/files/posix_file_ops.h"
#include "platform/format/helper_path.h"
#include "platform/format/process_runner.h"

namespace kuvo::cli {
namespace {

// Runs one card offload from the command line by operating the window's model without a window.
// Parse turns the arguments into checked real paths, GivenDrives presents these to the model as
// its drives, and TerminalHost answers the model's callbacks with terminal output and fixed
// answers. RunCopyCommand then sets the model's check boxes, clicks one of its copy panels and
// derives the exit status from the state the model is left in. The order counts: usage errors are
// raised before the model exists, and the host must know the model before FormCreate.
constexpr const char* kHelp =
    "usage: kuvo copy --card DIR (--all | --last) [--first DIR (--second DIR | --one-copy)]\n"
    "                 [--auto-delete] [--load-config] [--delete-config] [--force] [--home DIR]\n"
    "                 [--sensor SENSOR]\n"
    "  --card DIR       the card's root (its mounted volume)\n"
    "  --all, --last    copy every day directory, or only the last one; the log goes too\n"
    "  --first DIR      first target (default: the home directory, then one copy only)\n"
    "  --second DIR     second target\n"
    "  --one-copy       copy to the first target only\n"
    "  --auto-delete    format the card after every copy is verified, keeping its Config.txt\n"
    "  --load-config    upload Config.txt from the home directory onto the card\n"
    "  --delete-config  do not put the card's Config.txt back after the format\n"
    "  --force          format even though the card's root holds files that are not copied\n"
    "  --home DIR       where Config.txt is read and Config.tmp kept (default: .)\n"
    "  --sensor SENSOR  the report's noise in acceleration, set against the NLNM and NHNM:\n"
    "                   geophone:F0:DAMPING:SENSITIVITY, flat:SENSITIVITY, paz:FILE or none\n"
    "                   (the default: counts), as kuvo psd takes it\n"
    "Beside each copy go a checksum manifest (NAME.xxh128, for xxhsum -c and kuvo verify), the\n"
    "offload report (NAME_report.txt, printed at the end) and its picture (NAME_report.png).\n"
    "Links and special files on the card are named, never followed; the run then exits 1 and\n"
    "the card is not formatted. A target on the card, or one directory given twice, is refused.\n"
    "Prints the status texts as they change, and progress on the error stream; exits 0 on\n"
    "success, 1 on any failure, 2 on a usage error.\n";

// An empty First means that Home is the first target. Home holds the text as given until the end
// of Parse, and a real path from then on.
struct Options {
  std::string Card, First, Second, Home = ".";
  bool All = false, Last = false, OneCopy = false;
  bool AutoDelete = false, LoadConfig = false, DeleteConfig = false, Force = false;
  response::SensorResponse Sensor;  // of the report's noise
};

// Resolves links and ".." so that IsWithin can compare paths as text. realpath allocates the
// result when given a null buffer, hence the deleter that calls free.
std::string Directory(const std::string& option, const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
  if (!real) throw UsageError(option + ": no directory '" + path + "'");
  return real.get();
}

// True when path is dir or lies below it; both are real paths (Directory()).
bool IsWithin(const std::string& path, const std::string& dir) {
  // The added slash keeps /media/card2 from counting as inside /media/card. The root has its slash
  // already; a second one would match nothing.
  return path == dir || path.starts_with(dir == "/" ? dir : dir + "/");
}

// Compares device and inode as well as text, because one directory can be reached by two real
// paths, for instance through a bind mount. If either stat fails, differing paths count as
// different directories.
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat x, y;
  return a == b || (::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 &&
                    x.st_dev == y.st_dev && x.st_ino == y.st_ino);
}

// The targets are checked before anything is copied: a copy on the card would go with its
// format, and one directory given twice would be one copy, not two.
void CheckTargets(const Options& o) {
  // Without --first the copy goes to the home directory, so that is what must not lie on the card.
  const std::string& first = o.First.empty() ? o.Home : o.First;
  const char* firstName = o.First.empty() ? "--home (the first target without --first)" : "--first";
  if (IsWithin(first, o.Card)) {
    throw UsageError(std::string(firstName) + ": " + first + " lies on the card " + o.Card);
  }
  if (!o.Second.empty() && IsWithin(o.Second, o.Card)) {
    throw UsageError("--second: " + o.Second + " lies on the card " + o.Card);
  }
  // First is not empty here, since Parse refuses --second without --first before it calls this.
  if (!o.Second.empty() && SameDirectory(o.First, o.Second)) {
    throw UsageError("--second: " + o.Second + " is the directory --first names");
  }
}

Options Parse(int argc, char** argv) {
  ArgList args(argc, argv);
  Options o;
  while (!args.Done()) {
    std::string a = args.Next();
    if (a == "--card")
      o.Card = Directory(a, args.Value(a));
    else if (a == "--first")
      o.First = Directory(a, args.Value(a));
    else if (a == "--second")
      o.Second = Directory(a, args.Value(a));
    else if (a == "--home")
      o.Home = args.Value(a);
    else if (a == "--all")
      o.All = true;
    else if (a == "--last")
      o.Last = true;
    else if (a == "--one-copy")
      o.OneCopy = true;
    else if (a == "--auto-delete")
      o.AutoDelete = true;
    else if (a == "--load-config")
      o.LoadConfig = true;
    else if (a == "--delete-config")
      o.DeleteConfig = true;
    else if (a == "--force")
      o.Force = true;
    else if (!TakeSensorOption(args, a, o.Sensor))
      throw UsageError("unknown option '" + a + "' (see kuvo copy --help)");
  }
  // Resolved after the loop so that the default "." becomes a real path too; CheckTargets depends
  // on that.
  o.Home = Directory("--home", o.Home);
  if (o.Card.empty()) throw UsageError("--card DIR is needed");
  // Equal flags mean that both or neither were given.
  if (o.All == o.Last) throw UsageError("give one of --all and --last");
  // True in the two wrong cases: neither option given (true == true) and both given (false ==
  // false).
  if (!o.First.empty() && o.Second.empty() == !o.OneCopy) {
    throw UsageError("with --first give one of --second DIR and --one-copy");
  }
  if (o.First.empty() && !o.Second.empty()) throw UsageError("--second needs --first");
  CheckTargets(o);
  return o;
}

// The drives as the options name them: the card, then the targets, all removable. The card
// keeps its real volume label where it is a mounted volume's root.
class GivenDrives : public platform::DriveSource {
 public:
  // Looks for a mounted volume whose root is exactly the card path; a directory further down on a
  // volume does not match. If the drives cannot be listed, the card counts as a plain directory.
  GivenDrives(const Options& o, platform::LinuxDriveSource& real) : real_(real) {
    std::optional<std::string> label;
    if (auto all = real.ListDrives()) {
      for (const platform::DriveInfo& drive : *all) {
        if (drive.Root == o.Card) label = drive.Label;
      }
    }
    CardIsVolume = label && copier::IsCardLabel(*label);
    // A plain directory gets a made-up label beginning with KUVO, while CardIsVolume stays false,
    // which makes RunCopyCommand refuse --auto-delete for it.
    drives_.push_back({o.Card, platform::DriveKind::Removable,
                       CardIsVolume ? *label : std::string("KUVO (directory)"), "", ""});
    if (!o.First.empty()) drives_.push_back({o.First, platform::DriveKind::Removable, "", "", ""});
    if (!o.Second.empty()) {
      drives_.push_back({o.Second, platform::DriveKind::Removable, "", "", ""});
    }
  }
  // The list is fixed at construction and does not follow drives coming and going; only
  // VolumeRootOf asks the real source.
  std::optional<std::vector<platform::DriveInfo>> ListDrives() override { return drives_; }
  std::string VolumeRootOf(const std::string& path) override { return real_.VolumeRootOf(path); }

  bool CardIsVolume = false;

 private:
  platform::LinuxDriveSource& real_;
  std::vector<platform::DriveInfo> drives_;
};

// The host and the model need each other, so the host is built first with a null model_ and
// receives it through SetModel. Until then StateChanged does nothing and WaitSlice passes no
// events on.
class TerminalHost : public copier::CopierHost {
 public:
  TerminalHost(std::string home, platform::DeviceNotifier& notifier, bool force)
      : home_(std::move(home)), notifier_(notifier), force_(force), progress_(stderr) {}
  void SetModel(copier::QuorCopyModel* model) { model_ = model; }

  std::string WorkingDirectory() override { return home_; }
  // Waits up to `ms` for a device change and hands the events to the model from inside the wait,
  // so the model must expect OnDeviceChange while it is waiting.
  void WaitSlice(int ms) override {
    if (notifier_.WaitForChange(ms) && model_) {
      for (const platform::DeviceEvent& event : notifier_.Check()) {
        model_->OnDeviceChange(event.Code, event.Roots);
      }
    }
  }
  void ShowMessage(const std::string& text) override {
    progress_.Clear();
    std::fprintf(stderr, "kuvo copy: %s\n", text.c_str());
  }
  // Nobody to ask: files in the card's root go with the format only with --force.
  bool Confirm(const std::string& question) override {
    progress_.Clear();
    std::fprintf(stderr, "kuvo copy: %s\n%s\n", question.c_str(),
                 force_ ? "yes (--force)" : "no (format with --force)");
    return force_;
  }
  // Only notes the status; the process goes on, and RunCopyCommand reads it once the model has
  // returned.
  void EndProgram(int status) override { status_ = status; }
  void StateChanged() override {
    if (!model_) return;
    const copier::WindowState& state = model_->State();
    // Prints a text once however often the state changes. An empty text is skipped without
    // clearing shown_, so "A", "", "A" prints A once.
    if (state.StatusText != shown_ && !state.StatusText.empty()) {
      shown_ = state.StatusText;
      progress_.Clear();
      std::printf("%s\n", shown_.c_str());
      // Flushed so that a script reading through a pipe sees each status as it happens.
      std::fflush(stdout);
    }
    if (state.Progress.Visible) {
      progress_.Show(state.Progress.Text,
                     std::to_string(state.Progress.Percent) + "%  " + state.Progress.Detail);
    } else {
      progress_.Clear();
    }
  }
  void Log(const std::string& text) override {
    progress_.Clear();
    std::fprintf(stderr, "kuvo copy: %s\n", text.c_str());
  }
  int Status() const { return status_; }

 private:
  std::string home_;
  platform::DeviceNotifier& notifier_;
  bool force_;
  ProgressLine progress_;
  copier::QuorCopyModel* model_ = nullptr;
  std::string shown_;
  int status_ = 0;
};

// The report as the terminal shows text: LF line ends.
void PrintReport(const copier::Offload& offload) {
  if (offload.Report().Input.BaseName.empty()) return;  // never built
  std::string text = copier::ReportText(offload.Report());
  // Erases the CR and searches on from the same place, now the LF. Only this local text changes,
  // not the report.
  for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos;) text.erase(pos, 1);
  std::printf("\n%s", text.c_str());
  std::fflush(stdout);
}

}  // namespace

int RunCopyCommand(int argc, char** argv) {
  // Looked for before Parse, so that help is shown even beside options that Parse would refuse.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  Options o = Parse(argc, argv);
  platform::LinuxDriveSource realDrives;
  GivenDrives drives(o, realDrives);
  // Needs the drive list, so it cannot be done in Parse, but it still comes before anything is
  // copied.
  if (o.AutoDelete && !drives.CardIsVolume) {
    throw UsageError("--auto-delete: " + o.Card +
                     " is not the root of a mounted card volume labelled KUVO...");
  }
  platform::PosixFileOps files;
  platform::PosixProcessRunner processes;
  platform::SilentSoundPlayer sound;
  platform::DeviceNotifier notifier(realDrives);
  TerminalHost host(o.Home, notifier, o.Force);
  copier::ArchiveSummarizer recordings(o.Sensor);
  // The model is declared after the objects it is given, so it is destroyed before them.
  copier::QuorCopyModel model(
      {drives, files, processes, sound, host, platform::FormatHelperPath(), &recordings});
  host.SetModel(&model);
  model.FormCreate();
  if (!model.Copier().CardFound) {
    std::fprintf(stderr, "kuvo copy: no card at %s\n", o.Card.c_str());
    return 1;
  }
  if (o.OneCopy) model.SingleCopyCheckBoxClick(true);
  // These three are set either way, so the options decide and not what FormCreate left; the
  // single-copy box is touched only to switch it on.
  model.DeleteCheckBoxClick(o.AutoDelete);
  model.IniFileCheckBoxClick(o.LoadConfig);
  model.ConfigDelCheckBoxClick(o.DeleteConfig);
  if (o.All) {
    model.CopyAllPanelClick();
  } else {
    model.CopyLastPanelClick();
  }
  if (model.LastOffload()) PrintReport(*model.LastOffload());
  // A model that ended itself counts as a failure even with status 0, which becomes 1; another
  // status is passed on.
  if (model.Ended()) return host.Status() ? host.Status() : 1;
  // The model reports the outcome of a finished run through its status colour, so red is what
  // tells failure here.
  return model.State().StatusColour == copier::Palette::Red ? 1 : 0;
}

}  // namespace kuvo::cli
