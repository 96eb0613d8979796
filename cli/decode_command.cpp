// kuvo decode: replays a captured serial stream as one run of the live viewer, in the current
// directory: START, the captured bytes as they would arrive from the port, then STOP.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/json_line.h"
#include "cli/viewer_factory.h"
#include "monitor/signal_checks.h"
#include "monitor/viewer_texts.h"
#include "platform/files/regular_file.h"

namespace kuvo::cli {
namespace {

using acquisition::texts::Trimmed;

// Replays a capture file through the viewer model by making the calls a user's clicks would make,
// then reports what the form and the stream state show. ParseOptions turns the options into
// control names and values; RunDecodeCommand applies them, presses START, feeds the file in chunks
// with the pending timers run after each, and presses STOP. The settings must be made before
// START, and the results are read after the last timers have run. The exit code is 2 when a file
// cannot be opened or START leaves a message, 1 when the status bar ends up red, else 0.
constexpr const char* kDecodeUsage =
    "usage: kuvo decode CAPTURE [options]\n"
    "  --plotter                run as the plotter (its buffers, 20 s rows, one list switch)\n"
    "  --channels 1|3           screen channel count (3)\n"
    "  --rate 50|100|200|400|800  screen sample rate (100)\n"
    "  --gain 1|2|4|8|16|32|64  screen gain (16)\n"
    "  --ext-header | --no-ext-header   read config.txt at START (on)\n"
    "  --save-stream --save-errors --save-shift --save-lists\n"
    "  --high-pass --no-reset-offset --auto-scale\n"
    "  --plot-seconds N         plot window (8; plotter 20)\n"
    "  --plot-size WxH          plot area in pixels (997x577)\n"
    "  --start-clock YYYY-MM-DDTHH:MM:SS   the PC clock at START (now)\n"
    "  --samples FILE           the stored samples of every good data block\n"
    "  --json                   a JSON summary on stdout\n";

// The capture plays the part of the serial port.
class CapturePort : public platform::SerialPort {
 public:
  explicit CapturePort(std::string path) : path_(std::move(path)) {}
  // Opens nothing: it accepts only the capture's own path, the name RunDecodeCommand selects as
  // the port, and the bytes come in through PortData instead. An empty optional means success.
  std::optional<std::string> Open(const std::string& name) override {
    if (name != path_) return "no such port: " + name;
    return std::nullopt;
  }
  void Close() override {}

 private:
  std::string path_;
};

class NoPorts : public platform::PortScanner {
 public:
  std::vector<std::string> AvailablePorts() override { return {}; }
};

platform::LocalTime ParseClock(const std::string& text) {
  platform::LocalTime t;
  // The final %c converts only if something follows the seconds, so exactly 6 conversions mean
  // that the whole text was used. 2024-05-01T10:20:30Z converts 7 and is refused.
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d%c", &t.Year, &t.Month, &t.Day, &t.Hour,
                  &t.Minute, &t.Second, &tail) != 6 ||
      t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31 || t.Hour > 23 || t.Minute > 59 ||
      t.Second > 59) {
    throw UsageError("--start-clock takes YYYY-MM-DDTHH:MM:SS, not '" + text + "'");
  }
  return t;
}

// Radio buttons and check boxes are held as names of controls, not as values, so that they go
// through the model's click methods. The optional fields stay empty unless given, which leaves the
// viewer's own defaults alone.
struct DecodeOptions {
  std::string Capture;
  bool Plotter = false;
  std::vector<std::string> Radios;  // buttons to click
  struct Box {
    // Option is kept beside the control's name for the error messages, and because --save-errors
    // and --save-lists share one control and can only be told apart by it.
    std::string Option, Name;
    bool Checked;
  };
  std::vector<Box> Boxes;  // check boxes to set
  std::optional<int32_t> PlotSeconds;
  std::optional<std::pair<int, int>> PlotSize;
  std::optional<platform::LocalTime> StartClock;
  std::string SamplesFile;
  bool Json = false;
};

DecodeOptions ParseOptions(int argc, char** argv) {
  ArgList args(argc, argv);
  DecodeOptions o;
  using monitor::texts::kRadioButtons;
  auto radio = [&](const std::string& option, monitor::texts::RadioKind kind) {
    std::string value = args.Value(option);
    for (const auto& b : kRadioButtons) {
      // The value is compared as text, so "0100" does not match 100. Kind has to match too, since
      // 1 is both a channel count and a gain.
      if (b.Kind == kind && std::to_string(b.Value) == value) {
        o.Radios.emplace_back(b.Name);
        return;
      }
    }
    throw UsageError(option + " does not take '" + value + "'");
  };
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--help" || a == "-h") {
      std::fputs(kDecodeUsage, stdout);
      std::exit(0);
    } else if (a == "--plotter") {
      o.Plotter = true;
    } else if (a == "--channels") {
      radio(a, monitor::texts::RadioKind::kChannels);
    } else if (a == "--rate") {
      radio(a, monitor::texts::RadioKind::kRate);
    } else if (a == "--gain") {
      radio(a, monitor::texts::RadioKind::kGain);
    } else if (a == "--ext-header" || a == "--no-ext-header") {
      o.Boxes.push_back({a, "LoadExtCheckBox", a == "--ext-header"});
    } else if (a == "--save-stream") {
      o.Boxes.push_back({a, "SaveStreamCheckBox", true});
    } else if (a == "--save-errors" || a == "--save-lists") {
      // The plotter's one list switch has the same control as the monitor's error list.
      o.Boxes.push_back({a, "SaveErrorCheckBox", true});
    } else if (a == "--save-shift") {
      o.Boxes.push_back({a, "SaveShiftCheckBox", true});
    } else if (a == "--high-pass") {
      o.Boxes.push_back({a, "FilterCheckBox", true});
    } else if (a == "--no-reset-offset") {
      o.Boxes.push_back({a, "OffsetCheckBox", false});
    } else if (a == "--auto-scale") {
      o.Boxes.push_back({a, "AutoScaleCheckBox", true});
    } else if (a == "--plot-seconds") {
      o.PlotSeconds = static_cast<int32_t>(args.IntValue(a, 1, 1'080'000));
    } else if (a == "--plot-size") {
      const std::string v = args.Value(a);
      int w = 0, h = 0;
      char tail = 0;
      // As in ParseClock, the extra %c catches a tail: 997x577 converts 2 and passes, 997x577px
      // converts 3 and is refused.
      if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 10 || h < 10 || w > 20000 ||
          h > 20000) {
        throw UsageError("--plot-size takes WxH, for example 997x577, not '" + v + "'");
      }
      o.PlotSize = {w, h};
    } else if (a == "--start-clock") {
      o.StartClock = ParseClock(args.Value(a));
    } else if (a == "--samples") {
      o.SamplesFile = args.Value(a);
    } else if (a == "--json") {
      o.Json = true;
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (o.Capture.empty()) {
      o.Capture = a;
    } else {
      throw UsageError("one capture only, not also '" + a + "'");
    }
  }
  // Checked only after the whole command line is read, because --plotter may come after the option
  // it rules in or out.
  for (const DecodeOptions::Box& box : o.Boxes) {
    if ((box.Option == "--save-lists" && !o.Plotter) ||
        (box.Option == "--save-errors" && o.Plotter)) {
      throw UsageError(box.Option + " is not a setting of the " +
                       (o.Plotter ? "plotter" : "monitor"));
    }
  }
  if (o.Capture.empty()) throw UsageError("a capture file is needed (kuvo decode --help)");
  return o;
}

std::vector<std::string> Labels(const monitor::FormState& form, int channels,
                                std::string (*name)(int)) {
  std::vector<std::string> texts;
  // A control the form lacks gives an empty text instead of being skipped, so entry c always
  // belongs to channel c.
  for (int c = 0; c < channels; ++c) {
    texts.push_back(form.Has(name(c)) ? form.Get(name(c)).Caption : "");
  }
  return texts;
}

std::string Caption(const monitor::FormState& form, std::string_view name) {
  return form.Has(name) ? form.Get(name).Caption : "";
}

}  // namespace

int RunDecodeCommand(int argc, char** argv) {
  const DecodeOptions o = ParseOptions(argc, argv);
  // A pipe or a device in place of the capture is refused, never waited for.
  platform::RegularFile opened = platform::RegularFile::Open(o.Capture);
  // A unique_ptr does not call its deleter on null, so a failed open never reaches fclose;
  // otherwise every return below closes the file.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> capture(opened.TakeStream(), &std::fclose);
  if (!capture) {
    std::fprintf(stderr, "kuvo decode: cannot read %s: %s\n", o.Capture.c_str(),
                 opened.Error().c_str());
    return 2;
  }
  std::unique_ptr<std::ofstream> samples;
  if (!o.SamplesFile.empty()) {
    // Opened before the viewer exists, so a path that cannot be written ends the command before
    // any run starts. A file already there is emptied.
    samples = std::make_unique<std::ofstream>(o.SamplesFile, std::ios::binary);
    if (!*samples) {
      std::fprintf(stderr, "kuvo decode: cannot write %s\n", o.SamplesFile.c_str());
      return 2;
    }
  }

  CapturePort port(o.Capture);
  NoPorts scanner;
  platform::ManualScheduler timers;
  // Read once and captured by value: the viewer gets this same time whenever it asks, so its clock
  // stands still for the whole replay.
  const platform::LocalTime clock = o.StartClock.value_or(platform::NowLocal());
  monitor::ViewerServices services{port, scanner, timers, [clock] { return clock; },
                                   std::filesystem::current_path()};
  std::unique_ptr<monitor::ViewerModel> model = MakeViewer(o.Plotter, services);

  // As a user would: the window starts, the settings are made, START is pressed.
  model->StartTimerTimer({}, 1080);
  // A recording a crash left unfinished here was completed at the start: say which.
  const std::string recovered = Caption(model->Form(), monitor::texts::kRecordingLabel);
  if (!recovered.empty()) std::fprintf(stderr, "kuvo decode: %s\n", Trimmed(recovered).c_str());
  for (const std::string& radio : o.Radios) model->RadioButtonClick(radio);
  for (const DecodeOptions::Box& box : o.Boxes) {
    // Which controls exist and are enabled is known only once the viewer is built, so this check
    // adds to the one in ParseOptions.
    if (!model->Form().Has(box.Name) || !model->Form().Get(box.Name).Enabled) {
      throw UsageError(box.Option + " is not a setting of the " +
                       (o.Plotter ? "plotter" : "monitor"));
    }
    model->CheckBoxClick(box.Name, box.Checked);
  }
  if (o.PlotSize) {
    model->Plot().PlotWidth = o.PlotSize->first;
    model->Plot().PlotHeight = o.PlotSize->second;
  }
  if (o.PlotSeconds) {
    // Must follow the radio clicks, which may change the rate and the channel count. 20 s at 100
    // samples per second and 3 channels need 6,000 samples. The product is 64-bit because
    // 1,080,000 s at 800 and 3 channels is 2,592,000,000, more than an int32_t holds.
    const int64_t perSecond = int64_t{model->State().SampleRate} * model->State().ChannelCount;
    if (*o.PlotSeconds * perSecond > model->State().Capacity.Samples) {
      throw UsageError("--plot-seconds " + std::to_string(*o.PlotSeconds) +
                       " holds more samples than the plot window can");
    }
    model->State().PlotSeconds = *o.PlotSeconds;
  }
  if (samples) {
    // The tap keeps a reference to the stream, so samples must outlive the model; being declared
    // earlier, it is destroyed later. A row of three channels becomes a line such as 12,-5,7.
    model->Acquisition().SampleTap = [&out = *samples](std::span<const int32_t> row) {
      std::string line;
      for (size_t c = 0; c < row.size(); ++c) line += (c ? "," : "") + std::to_string(row[c]);
      out << line << '\n';
    };
  }
  // The port has to be chosen before START, and this is the one name CapturePort accepts.
  model->PortComboBoxChange(o.Capture);
  model->StartPanelClick();
  timers.RunPending();
  if (auto message = model->TakeMessage()) {
    std::fprintf(stderr, "kuvo decode: %s\n", message->c_str());
    return 2;
  }

  std::vector<char> chunk(64 * 1024);
  // Ends at the end of the file, or earlier if the viewer goes back to kReady by itself; what is
  // left of the capture is then not read.
  while (model->Run() != monitor::RunState::kReady) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), capture.get());
    if (n == 0) break;
    model->PortData(std::span(reinterpret_cast<const uint8_t*>(chunk.data()), n));
    timers.RunPending();
  }
  // The same click starts and stops, so it may be made only while a run is on: pressed in kReady
  // it would be a START again.
  if (model->Run() != monitor::RunState::kReady) model->StartPanelClick();  // STOP
  timers.RunPending();

  const monitor::FormState& form = model->Form();
  const stream::StreamState& s = model->State();
  // Failure is judged by the colour of the status bar, not by the block counts: a run with bad
  // blocks can still exit with 0.
  const bool failed = form.Get(monitor::texts::kStatusBar).Colour == monitor::colours::kRed;
  // A config.txt that was there but refused, or not all of which fit the recording header, is
  // shown at START and gone from the status bar by the end: it is reported here instead.
  using HeaderKind = recording::HeaderProblem::Kind;
  const recording::HeaderProblem& note = model->HeaderNote();
  const bool noted = note.What == HeaderKind::kRefused || note.What == HeaderKind::kShortened;
  std::string status = Caption(form, monitor::texts::kStatusBar);
  // A failure's own text is kept in the summary; the header note replaces only the status of a run
  // that did not fail. On stderr both are printed.
  if (noted && !failed) status = note.StatusText;
  if (o.Json) {
    std::optional<std::string> dataFile;
    // Only the name without its folder; without a recording the key stays in the summary with
    // null.
    if (!model->LastRecording().empty()) dataFile = model->LastRecording().filename().string();
    Json json;
    json["good_blocks"] = s.GoodBlocks;
    json["bad_blocks"] = s.BadBlocks;
    json["sps_errors"] = s.SpsErrors;
    json["sec_errors"] = s.SecErrors;
    json["channel_count"] = s.ChannelCount;
    json["gain"] = s.Gain;
    json["sample_rate"] = s.SampleRate;
    json["block_length"] = s.BlockLength();
    json["device_no"] = s.DeviceNo;
    json["version"] = s.VersionText;
    json["gps_clock"] = Caption(form, monitor::texts::kGpsLabel);
    json["sats"] = Caption(form, monitor::texts::kSatLabel);
    json["temperature"] = Caption(form, monitor::texts::kTempValLabel);
    json["time_shift"] = Caption(form, monitor::texts::kShiftValLabel);
    json["data_file"] = dataFile ? Json(*dataFile) : Json(nullptr);
    json["boot_lines"] = model->Boot().Lines;
    json["status"] = status;
    json["dynamic_range"] = Labels(form, s.ChannelCount, monitor::NoiseLabel);
    json["offset"] = Labels(form, s.ChannelCount, monitor::OffsetLabel);
    json["volt_pp"] = Labels(form, s.ChannelCount, monitor::VoltLabel);
    std::cout << JsonLine(json, JsonLayout::kSpaced) << std::endl;
  }
  if (noted) std::fprintf(stderr, "kuvo decode: %s\n", Trimmed(note.StatusText).c_str());
  if (failed) {
    // Comes after the JSON, so a failed run still prints its summary. Messages go to stderr and
    // leave stdout to the JSON alone.
    std::fprintf(stderr, "kuvo decode: %s\n",
                 Trimmed(Caption(form, monitor::texts::kStatusBar)).c_str());
    return 1;
  }
  return 0;
}

}  // namespace kuvo::cli
