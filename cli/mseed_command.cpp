// kuvo mseed: converts recordings to miniSEED, one file per stream and input in a folder, or
// into an SDS archive that already-converted data is never written to twice.
#include <cstdio>
#include <filesystem>
#include <iostream>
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

constexpr const char* kMseedUsage =
    "usage: kuvo mseed FILE... (--out DIR | --sds DIR) [options]\n"
    "Converts KUVO data files (or raw captures) to miniSEED 2, dated by their GPS marks.\n"
    "  --out DIR                one file per stream and input: NET.STA.LOC.CHA.<input>.mseed\n"
    "  --sds DIR                an SDS archive: YEAR/NET/STA/CHA.D/NET.STA.LOC.CHA.D.YEAR.DAY\n"
    "                           files, split at UTC midnight; what it holds is not written again\n"
    "  --json                   a summary of every input on stdout\n";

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
      throw UsageError("unknown option " + a);
    } else {
      o.Files.push_back(a);
    }
  }
  if (o.Files.empty()) throw UsageError("a recording to convert is needed (kuvo mseed --help)");
  if (o.Out.empty() == o.Sds.empty()) throw UsageError("give either --out DIR or --sds DIR");
  o.Pack.SplitAtMidnight = !o.Sds.empty();
  return o;
}

void Say(const std::string& file, const std::string& text) {
  std::fprintf(stderr, "kuvo mseed: %s: %s\n", file.c_str(), text.c_str());
}

std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", share * 100);
  return text;
}

}  // namespace

int RunMseedCommand(int argc, char** argv) {
  const MseedOptions o = ParseOptions(argc, argv);
  const fs::path dir = o.Out.empty() ? fs::path(o.Sds) : fs::path(o.Out);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "kuvo mseed: cannot make the folder %s\n", dir.c_str());
    return 1;
  }
  std::unique_ptr<archive::SdsArchive> sds;
  if (!o.Sds.empty()) sds = std::make_unique<archive::SdsArchive>(dir);

  FileProgress progress("mseed");
  nlohmann::ordered_json report = nlohmann::ordered_json::array();
  int status = 0;
  for (const std::string& file : o.Files) {
    std::unique_ptr<archive::FolderOutput> folder;
    std::unique_ptr<archive::MseedOutput> out;
    std::string refused;
    const archive::RecordingSummary s = archive::ReadRecording(
        file, o.Capture,
        [&](const archive::RecordingSummary& plan) -> archive::TimedOutput* {
          const auto codes = CodesFor(*plan.Parameters, o.Codes, refused);
          if (!codes) return nullptr;
          archive::RecordSink* sink = sds.get();
          if (!sds) {
            folder =
                std::make_unique<archive::FolderOutput>(dir, fs::path(file).filename().string());
            for (const archive::StreamCode& code : codes->Data) {
              std::error_code same;
              if (fs::equivalent(folder->FileOf(code), file, same)) {
                refused = "its output " + folder->FileOf(code).string() + " would be the input";
                return nullptr;
              }
            }
            sink = folder.get();
          }
          out = std::make_unique<archive::MseedOutput>(*codes, plan.Parameters->SampleRate, o.Pack,
                                                       *sink, sds.get());
          return out.get();
        },
        [&](const char* stage, uint64_t done, uint64_t total) {
          progress.Update(file, stage, done, total);
        });
    progress.Clear();
    if (out) out->Flush();

    std::vector<std::string> written;
    std::string failure = refused.empty() ? s.Failure : refused;
    std::string writeFailure;
    if (folder) {
      folder->Close();
      writeFailure = folder->Failure();
      for (const fs::path& p : folder->Files()) written.push_back(p.string());
    }
    if (sds) {
      for (const fs::path& p : sds->Touched()) written.push_back(p.string());
      writeFailure = sds->Failure();
      sds->EndInput();
    }
    if (failure.empty()) failure = writeFailure;

    std::vector<std::string> notes = s.Warnings;
    if (s.Anchor && s.Anchor->FromHeader) {
      notes.push_back("no GPS time in the recording: dated from its header's start time " +
                      archive::ReadableTime(s.Anchor->Time) +
                      " (S_DATE/S_TIME, as the clock that wrote it had it), timing quality 0, "
                      "clock not locked");
    }
    if (s.HeaderAtStart && !s.EndText && s.Failure.empty()) {
      notes.push_back(
          "no end block: the recording was cut short; converted to its last "
          "complete data block");
    }
    for (const std::string& note : notes) Say(file, note);
    if (!failure.empty()) {
      status = 1;
      std::string what = failure;
      if (out && s.LastSample) {
        what += "; written up to " + archive::ReadableTime(*s.LastSample) + " UTC";
      } else {
        what += "; nothing written";
      }
      Say(file, what);
    } else if (s.Parameters && s.FirstSample) {
      const archive::RecordingParameters& p = *s.Parameters;
      Say(file, std::to_string(p.ChannelCount) + (p.ChannelCount == 1 ? " channel" : " channels") +
                    " at " + std::to_string(p.SampleRate) + " sps, " +
                    archive::ReadableTime(*s.FirstSample) + " to " +
                    archive::ReadableTime(*s.LastSample) + " UTC, " + Percent(s.GpsTimedShare()) +
                    " GPS-timed; " +
                    (written.empty()
                         ? std::string("all of it already in the archive")
                         : std::to_string(written.size()) +
                               (written.size() == 1 ? " file" : " files") + " in " + dir.string()));
    }

    nlohmann::ordered_json entry{
        {"file", file},
        {"ok", failure.empty()},
        {"error", failure.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(failure)},
        {"notes", notes},
        {"files", written},
        {"records", out ? out->Records() : 0},
        {"samples_per_channel", out ? out->DataSamples() : 0}};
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
  if (o.Json) std::cout << report.dump(2) << std::endl;
  return status;
}

}  // namespace kuvo::cli
