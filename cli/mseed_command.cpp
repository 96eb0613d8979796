// kuvo mseed: converts recordings to miniSEED, one file per stream and input in a folder, or
// into an SDS archive that already-converted data is never written to twice.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "archive/mseed_output.h"
#include "archive/recording_summary.h"
#include "archive/sds_archive.h"
#include "cli/archive_options.h"
#include "cli/commands.h"

namespace kuvo::cli {
namespace {

namespace fs = std::filesystem;
using archive::Micros;

// Converts each input in turn to miniSEED, either into files of its own in a folder or into one
// SDS archive shared by all inputs. ReadRecording drives the work: once it has a recording's
// parameters, a callback settles the stream codes, checks the target files and hands back the
// packer that takes the samples. After each input the packer is flushed and the sink closed, and
// the write report becomes messages on stderr and an entry in the JSON summary. An input with a
// problem sets the exit code to 1, and the loop goes on to the next.
constexpr const char* kMseedUsage =
    "usage: kuvo mseed FILE... (--out DIR | --sds DIR) [options]\n"
    "Converts KUVO data files (or raw captures) to miniSEED 2, dated by their GPS marks.\n"
    "  --out DIR                one file per stream and input: NET.STA.LOC.CHA.<input>.mseed\n"
    "                           (<input>-2 and so on for inputs of the same name); a file that\n"
    "                           is there already is not replaced: that input is refused\n"
    "  --sds DIR                an SDS archive: YEAR/NET/STA/CHA.D/NET.STA.LOC.CHA.D.YEAR.DAY\n"
    "                           files, split at UTC midnight, in time order; what it holds is\n"
    "                           not written again, other values for a time it holds are refused\n"
    "  --json                   a summary of every input on stdout\n";

// After ParseOptions exactly one of Out and Sds is set, and the rest of the command tells the two
// modes apart by which one is empty.
struct MseedOptions {
  std::vector<std::string> Files;
  std::string Out, Sds;
  archive::PackSettings Pack;
  archive::CodeSettings Codes;
  archive::CaptureParameters Capture;
  bool Json = false;
};

MseedOptions ParseOptions(int argc, char** argv) {
  ArgList args(argc, argv);
  MseedOptions o;
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--help" || a == "-h") {
      std::fputs(kMseedUsage, stdout);
      std::fputs(kPackOptionsUsage, stdout);
      std::fputs(kCodeOptionsUsage, stdout);
      std::fputs(kCaptureOptionsUsage, stdout);
      std::exit(0);
    } else if (a == "--out") {
      o.Out = args.Value(a);
    } else if (a == "--sds") {
      o.Sds = args.Value(a);
    } else if (a == "--json") {
      o.Json = true;
    } else if (TakeCodeOption(args, a, o.Codes) || TakeCaptureOption(args, a, o.Capture) ||
               TakePackOption(args, a, o.Pack)) {
    } else if (!a.empty() && a[0] == '-') {
      // The Take functions in the condition above do their work as they are tested, hence the
      // empty body. What starts with a dash and was taken by none of them ends here.
      throw UsageError("unknown option " + a);
    } else {
      o.Files.push_back(a);
    }
  }
  if (o.Files.empty()) throw UsageError("a recording to convert is needed (kuvo mseed --help)");
  // Equal means both missing or both given, and either is refused.
  if (o.Out.empty() == o.Sds.empty()) throw UsageError("give either --out DIR or --sds DIR");
  // Set after the loop, so it follows the kind of target whatever the order of the options: SDS
  // files hold one UTC day each.
  o.Pack.SplitAtMidnight = !o.Sds.empty();
  return o;
}

void Say(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "kuvo mseed: %s: %s\n", file.c_str(), text.c_str());
}

std::string Percent(double share) {
  char text[16];
  // A share of 0.987 becomes "98.7 %".
  std::snprintf(text, sizeof text, "%.1f %%", share * 100);
  return text;
}

// The folders a path needs that are not there yet, the deepest first.
std::vector<fs::path> Missing(const fs::path& dir) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Absolute and normalised, so that going from parent to parent ends at the root. If /data
  // exists, /data/a/b gives /data/a/b and then /data/a.
  fs::path p = fs::absolute(dir, ec).lexically_normal();
  // With a trailing slash the last component is empty, and the same folder would be listed twice.
  if (!p.has_filename()) p = p.parent_path();  // "out/"
  for (; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    // symlink_status does not follow links, so even a dangling link counts as being there and is
    // not listed as a folder to make.
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
  }
  return missing;
}

}  // namespace

int RunMseedCommand(int argc, char** argv) {
  const MseedOptions o = ParseOptions(argc, argv);
  const fs::path dir = o.Out.empty() ? fs::path(o.Sds) : fs::path(o.Out);
  std::error_code ec;
  // Has to be asked before the folders are created; afterwards none would be missing and the
  // clean-up at the end would have nothing to go by.
  const std::vector<fs::path> made = Missing(dir);
  fs::create_directories(dir, ec);
  // The result of create_directories is not looked at: this test decides, and it also holds for a
  // folder that was there before.
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "kuvo mseed: cannot make the folder %s\n", dir.c_str());
    return 1;
  }
  std::unique_ptr<archive::SdsArchive> sds;
  if (!o.Sds.empty()) sds = std::make_unique<archive::SdsArchive>(dir);

  FileProgress progress("mseed");
  nlohmann::ordered_json report = nlohmann::ordered_json::array();
  int status = 0;
  std::map<std::string, int> names;  // input names taken in --out, and how often
  for (const std::string& file : o.Files) {
    std::unique_ptr<archive::FolderOutput> folder;
    // Declared after folder, which may be its sink, so that it is destroyed first.
    std::unique_ptr<archive::MseedOutput> out;
    std::string refused;
    const archive::RecordingSummary s = archive::ReadRecording(
        file, o.Capture,
        [&](const archive::RecordingSummary& plan) -> archive::TimedOutput* {
          // CodesFor gets refused to fill in. A null return from this callback leaves out empty,
          // which the lines after the read take to mean that nothing was written.
          const auto codes = CodesFor(*plan.Parameters, o.Codes, refused);
          if (!codes) return nullptr;
          archive::RecordSink* sink = sds.get();
          if (!sds) {
            // Recorders name their files without the year: inputs of the same name each get
            // files of their own.
            std::string name = fs::path(file).filename().string();
            // Counts even an input that is refused further down. The first REC.DAT keeps its name,
            // the second becomes REC.DAT-2, the third REC.DAT-3.
            const int taken = names[name]++;
            if (taken > 0) name += "-" + std::to_string(taken + 1);
            folder = std::make_unique<archive::FolderOutput>(dir, name);
            std::vector<archive::StreamCode> streams = codes->Data;
            for (const auto& health : {codes->Shift, codes->Satellites, codes->Temperature}) {
              if (health) streams.push_back(*health);
            }
            // Every stream's path is checked before the packer is made, so one file in the way
            // refuses the whole input and not just that stream.
            for (const archive::StreamCode& code : streams) {
              const fs::path path = folder->FileOf(code);
              std::error_code same;
              // Tested ahead of mere existence, since an output that is the input exists too and
              // would get the less exact message. For a path that is not there, the error goes
              // into same and the result is false.
              if (fs::equivalent(path, file, same)) {
                refused = "its output " + path.string() + " would be the input";
                return nullptr;
              }
              if (fs::exists(fs::symlink_status(path, same))) {
                refused = path.string() + " is there already: not replaced";
                return nullptr;
              }
            }
            sink = folder.get();
          }
          out = std::make_unique<archive::MseedOutput>(*codes, plan.Parameters->SampleRate, o.Pack,
                                                       *sink);
          out->PackOnThreads();
          return out.get();
        },
        [&](const char* stage, uint64_t done, uint64_t total) {
          progress.Update(file, stage, done, total);
        });
    progress.Clear();
    // Flushed before the sink is closed, so that records still held back reach it. After a refusal
    // out is null, yet the folder output may exist and is closed all the same.
    if (out) out->Flush();
    // Every write, the last ones at the end of the input too, is done and checked here.
    archive::WriteReport written;
    if (folder) written = folder->Close();
    if (sds) written = sds->EndInput();

    std::vector<std::string> notes = s.Warnings;
    if (s.Anchor && s.Anchor->FromHeader) {
      notes.push_back("no GPS time in the recording: dated from its header's start time " +
                      archive::ReadableTime(s.Anchor->Time) +
                      " (S_DATE/S_TIME, as the clock that wrote it had it), timing quality 0, "
                      "clock not locked");
    }
    // Only for a recording that began with a header and so could be expected to have an end block;
    // when reading failed, the failure is reported instead.
    if (s.HeaderAtStart && !s.EndText && s.Failure.empty()) {
      notes.push_back(
          "no end block: the recording was cut short; converted to its last "
          "complete data block");
    }
    for (const std::string& note : notes) Say(file, note);
    // A refusal was decided here and names its reason, so it goes ahead of whatever ReadRecording
    // reports.
    const std::string failure = refused.empty() ? s.Failure : refused;
    std::vector<std::string> problems;
    if (!failure.empty()) {
      std::string what = failure;
      if (!out || !s.LastSample) {
        what += "; nothing written";
      } else {
        // When writing failed too, the lines below say how far each stream got.
        what += (written.Incomplete.empty() ? "; written up to " : "; converted up to ") +
                archive::ReadableTime(*s.LastSample) + " UTC";
      }
      problems.push_back(what);
    }
    for (const archive::IncompleteFile& i : written.Incomplete) {
      problems.push_back(archive::Describe(i));
    }
    for (const archive::ConflictRun& c : written.Conflicts)
      problems.push_back(archive::Describe(c));
    if (written.ConflictsNotListed > 0) {
      problems.push_back(std::to_string(written.ConflictsNotListed) +
                         " more runs of samples that the archive holds with other values; not "
                         "written");
    }
    for (const std::string& problem : problems) Say(file, problem);
    // Conflicts and incomplete files count as problems too, even if the input was read to its end.
    if (!problems.empty()) {
      status = 1;
    } else if (s.Parameters && s.FirstSample) {
      const archive::RecordingParameters& p = *s.Parameters;
      // Without problems, 0 files means that the archive already held every sample, which is how a
      // repeated run into the same SDS folder ends.
      const size_t n = written.Written.size();
      Say(file,
          std::to_string(p.ChannelCount) + (p.ChannelCount == 1 ? " channel" : " channels") +
              " at " + std::to_string(p.SampleRate) + " sps, " +
              archive::ReadableTime(*s.FirstSample) + " to " +
              archive::ReadableTime(*s.LastSample) + " UTC, " + Percent(s.GpsTimedShare()) +
              " GPS-timed; " +
              (n == 0 ? std::string("all of it already in the archive")
                      : std::to_string(n) + (n == 1 ? " file" : " files") + " in " + dir.string()));
    }

    std::vector<std::string> files;
    for (const fs::path& p : written.Written) files.push_back(p.string());
    nlohmann::ordered_json incomplete = nlohmann::ordered_json::array();
    for (const archive::IncompleteFile& i : written.Incomplete) {
      // The braces of name and value pairs make a JSON object; written_up_to is null when nothing
      // of the stream was written.
      incomplete.push_back({{"stream", i.Code.Name()},
                            {"file", i.File.string()},
                            {"error", i.Reason},
                            {"written_up_to", i.WrittenUpTo ? nlohmann::ordered_json(
                                                                  archive::IsoText(*i.WrittenUpTo))
                                                            : nlohmann::ordered_json()}});
    }
    nlohmann::ordered_json conflicts = nlohmann::ordered_json::array();
    for (const archive::ConflictRun& c : written.Conflicts) {
      conflicts.push_back(
          {{"stream", c.Code.Name()}, {"from", archive::IsoText(c.First)}, {"samples", c.Samples}});
    }
    // Only the first problem goes into "error". The others are on stderr, and those about files
    // and conflicts are in their own lists as well.
    nlohmann::ordered_json entry{{"file", file},
                                 {"ok", problems.empty()},
                                 {"error", problems.empty() ? nlohmann::ordered_json()
                                                            : nlohmann::ordered_json(problems[0])},
                                 {"notes", notes},
                                 {"files", files},
                                 {"incomplete", incomplete},
                                 {"conflicts", conflicts},
                                 {"records", out ? out->Records() : 0},
                                 {"samples_per_channel", out ? out->DataSamples() : 0}};
    // These three keys are left out if the parameters were never found, while first_sample and
    // last_sample are always there, as null if unknown.
    if (s.Parameters) {
      entry["channels"] = s.Parameters->ChannelCount;
      entry["sample_rate"] = s.Parameters->SampleRate;
      entry["gain"] = s.Parameters->Gain;
    }
    entry["first_sample"] = s.FirstSample ? nlohmann::ordered_json(archive::IsoText(*s.FirstSample))
                                          : nlohmann::ordered_json();
    entry["last_sample"] = s.LastSample ? nlohmann::ordered_json(archive::IsoText(*s.LastSample))
                                        : nlohmann::ordered_json();
    entry["gps_timed_share"] = s.GpsTimedShare();
    entry["timing"] = archive::TimingName(s.Anchor);
    report.push_back(entry);
  }
  // Printed once after the last input, so stdout holds a single JSON array.
  if (o.Json) std::cout << report.dump(2) << std::endl;
  // A run that wrote nothing leaves no folder it made.
  for (const fs::path& folder : made) fs::remove(folder, ec);
  return status;
}

}  // namespace kuvo::cli
