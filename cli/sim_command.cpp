// kuvo sim: a simulated recorder. Writes its serial stream to a file or stdout, or in real time
// to a pseudo-terminal whose path it prints, for a viewer to open as its port.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "cli/args.h"
#include "cli/commands.h"
#include "sim/pseudo_terminal.h"
#include "sim/simulator.h"
#include "sim/terminal_link.h"

namespace kuvo::cli {
namespace {

constexpr const char* kSimUsage =
    "usage: kuvo sim [options]\n"
    "  --out FILE | --pty       write to a file (default stdout), or in real time to a\n"
    "                           pseudo-terminal whose path is printed on the first line\n"
    "  --seconds N              seconds of stream (file: 60; pty: until interrupted)\n"
    "  --speed X                pty: seconds of stream per second of time (1)\n"
    "  --hold                   pty: keep the line open after the last second until interrupted\n"
    "  --capture FILE           pty: also write every byte sent to FILE\n"
    "  --link PATH              pty: also make PATH a symbolic link to the pseudo-terminal\n"
    "                           (an old link there is replaced; removed at exit)\n"
    "  --start-on-input         pty: send nothing until a line arrives on stdin\n"
    "  --channels 1|3  --rate 50|100|200|400|800  --gain N  --device NNN\n"
    "  --signal sine|noise|steps|events  --amplitude COUNTS  --frequency HZ  --offset COUNTS\n"
    "  --event-first S  --event-every S  --event-seconds S  --moveout S\n"
    "                           events: bursts of the amplitude and frequency on every\n"
    "                           channel over the noise, the first S seconds after the start\n"
    "                           (30), then every S seconds (60), each S seconds long (4), all\n"
    "                           of this recorder S seconds later (0)\n"
    "  --start YYYY-MM-DDTHH:MM:SS   UTC time of the first second (2026-12-15T12:00:00)\n"
    "  --gps-lock-after N       no GPS blocks in the first N seconds\n"
    "  --temperature-every N    every N-th GPS block carries the temperature\n"
    "  --boot-lines  --header   boot messages and the recorder's header block first\n"
    "  --lost-bytes P  --extra-bytes P  --short-blocks P   chances per data block\n"
    "  --missing-seconds P  --no-tm P                      chances per second\n"
    "  --seed N                 random seed: the same options and seed give the same bytes\n";

// Set by the signal handler and polled by the pseudo-terminal loops. volatile sig_atomic_t is a
// type that a handler may write while the program reads it; the cleanup stays in the normal flow,
// outside the handler.
volatile sig_atomic_t interrupted = 0;
void OnSignal(int) {
  interrupted = 1;
}

// Refuses the value unless strtod took the whole text: an empty value leaves `end` at its start,
// "0.1x" leaves it at the x. The bounds 0 and 1 are themselves allowed.
double Probability(ArgList& args, const std::string& option) {
  const std::string v = args.Value(option);
  char* end = nullptr;
  const double p = std::strtod(v.c_str(), &end);
  if (end == v.c_str() || *end != '\0' || p < 0 || p > 1) {
    throw UsageError(option + " takes a chance from 0 to 1, not '" + v + "'");
  }
  return p;
}

}  // namespace

// Options are gathered first and checked against one another after the loop, so their order on the
// command line does not matter. The simulator then fills one byte buffer second by second. Without
// --pty the buffer is written as fast as the stream takes it; with --pty it is sent in step with
// the clock until the seconds run out or a signal comes.
int RunSimCommand(int argc, char** argv) {
  sim::SimOptions o;
  ArgList args(argc, argv);
  std::string out, capture, link;
  bool pty = false, hold = false, startOnInput = false;
  // -1 stands for not given: it becomes 60 for a file and no limit for a pseudo-terminal.
  // --seconds itself takes 0 and up, so the two cannot be confused.
  int64_t seconds = -1;
  double speed = 1;
  while (!args.Done()) {
    const std::string a = args.Next();
    if (a == "--help" || a == "-h") {
      std::fputs(kSimUsage, stdout);
      return 0;
    } else if (a == "--out") {
      out = args.Value(a);
    } else if (a == "--pty") {
      pty = true;
    } else if (a == "--seconds") {
      seconds = args.IntValue(a, 0, 10'000'000);
    } else if (a == "--speed") {
      speed = args.RealValue(a, 0.01, 1000);
    } else if (a == "--hold") {
      hold = true;
    } else if (a == "--start-on-input") {
      startOnInput = true;
    } else if (a == "--capture") {
      capture = args.Value(a);
    } else if (a == "--link") {
      link = args.Value(a);
    } else if (a == "--channels") {
      o.ChannelCount = static_cast<int32_t>(args.IntValue(a, 1, 3));
    } else if (a == "--rate") {
      o.SampleRate = static_cast<int32_t>(args.IntValue(a, 1, 999));
    } else if (a == "--gain") {
      o.Gain = static_cast<int32_t>(args.IntValue(a, 1, 64));
    } else if (a == "--device") {
      o.DeviceNo = args.Value(a).substr(0, 3);
    } else if (a == "--signal") {
      const std::string v = args.Value(a);
      if (v == "sine")
        o.Wave = sim::Signal::kSine;
      else if (v == "noise")
        o.Wave = sim::Signal::kNoise;
      else if (v == "steps")
        o.Wave = sim::Signal::kSteps;
      else if (v == "events")
        o.Wave = sim::Signal::kEvents;
      else
        throw UsageError("--signal takes sine, noise, steps or events");
    } else if (a == "--event-first") {
      o.Events.First = args.RealValue(a, 0, 1e7);
    } else if (a == "--event-every") {
      o.Events.Every = args.RealValue(a, 0.01, 1e7);
    } else if (a == "--event-seconds") {
      o.Events.Seconds = args.RealValue(a, 0.001, 1e7);
    } else if (a == "--moveout") {
      o.Events.Moveout = args.RealValue(a, 0, 1e7);
    } else if (a == "--amplitude") {
      o.Amplitude = args.RealValue(a, 0, 8'388'607);
    } else if (a == "--frequency") {
      o.Frequency = args.RealValue(a, 0, 400);
    } else if (a == "--offset") {
      o.Offset = static_cast<int32_t>(args.IntValue(a, -8'000'000, 8'000'000));
    } else if (a == "--start") {
      const std::string v = args.Value(a);
      if (std::sscanf(v.c_str(), "%d-%d-%dT%d:%d:%d", &o.Year, &o.Month, &o.Day, &o.Hour, &o.Minute,
                      &o.Second) != 6) {
        throw UsageError("--start takes YYYY-MM-DDTHH:MM:SS");
      }
    } else if (a == "--gps-lock-after") {
      o.GpsLockAfter = static_cast<int32_t>(args.IntValue(a, 0, 1'000'000));
    } else if (a == "--temperature-every") {
      o.TemperatureEvery = static_cast<int32_t>(args.IntValue(a, 0, 1'000'000));
    } else if (a == "--boot-lines") {
      o.BootLines = true;
    } else if (a == "--header") {
      o.Header = true;
    } else if (a == "--lost-bytes") {
      o.Fault.LostByte = Probability(args, a);
    } else if (a == "--extra-bytes") {
      o.Fault.ExtraByte = Probability(args, a);
    } else if (a == "--short-blocks") {
      o.Fault.ShortBlock = Probability(args, a);
    } else if (a == "--missing-seconds") {
      o.Fault.MissingSecond = Probability(args, a);
    } else if (a == "--no-tm") {
      o.Fault.GpsWithoutTm = Probability(args, a);
    } else if (a == "--seed") {
      o.RandomSeed = static_cast<uint64_t>(args.IntValue(a, 0, INT64_MAX));
    } else {
      throw UsageError("unknown option " + a);
    }
  }

  if (!link.empty() && !pty) throw UsageError("--link needs --pty");
  // Checked whichever of the two was given: with the default length of 4 s, --event-every 3 alone
  // is refused, since a burst would still be running when the next began.
  if (o.Events.Seconds >= o.Events.Every) {
    throw UsageError("--event-seconds must be shorter than --event-every");
  }

  sim::Simulator simulator(o);
  std::vector<uint8_t> bytes = simulator.Preamble();
  if (!pty) {
    if (seconds < 0) seconds = 60;
    std::ofstream file;
    std::ostream* stream = &std::cout;
    if (!out.empty()) {
      file.open(out, std::ios::binary);
      if (!file) throw std::runtime_error("cannot write " + out);
      stream = &file;
    }
    for (int64_t s = 0; s < seconds; ++s) {
      simulator.NextSecond(bytes);
      // Seconds gather in the buffer until it is over 1 MiB, which keeps a long stream from piling
      // up in memory and spares a write per second. The last second is written whatever the size.
      if (bytes.size() > (1 << 20) || s + 1 == seconds) {
        stream->write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        bytes.clear();
      }
    }
    // After a loop that ran, the buffer is empty here. With --seconds 0 it did not run, and this
    // writes the preamble.
    stream->write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    stream->flush();
    return *stream ? 0 : 1;
  }

  // Installed before the terminal and the link are made: an interrupt then ends the loops below
  // and the function returns normally, where the default action would end the process without
  // running destructors. The file mode above keeps the default action.
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  sim::PseudoTerminal line;
  // Made before the path is printed, so a reader that waits for that line finds the link in place.
  // The object is held until the function returns.
  std::optional<sim::TerminalLink> named;
  if (!link.empty()) named.emplace(link, line.Path());
  std::ofstream captured;
  if (!capture.empty()) {
    captured.open(capture, std::ios::binary);
    if (!captured) throw std::runtime_error("cannot write " + capture);
  }
  std::printf("%s\n", line.Path().c_str());
  // Into a pipe stdout is fully buffered, and without the flush a program waiting for the path
  // would not see it yet.
  std::fflush(stdout);
  if (startOnInput) {
    std::string go;
    std::getline(std::cin, go);
  }

  // Each second of stream goes out in tenths, paced by the clock.
  using Clock = std::chrono::steady_clock;
  // Each deadline is counted from this one instant, taken after the wait for input, so time spent
  // writing does not add up to a drift. With --speed 2 a tenth lasts 0.05 s, and tick 30 is due
  // 1.5 s after the start.
  const auto begin = Clock::now();
  const auto tenth = std::chrono::duration<double>(0.1 / speed);
  int64_t tick = 0;
  // A negative count runs until a signal. The flag is tested again for each tenth, so ending does
  // not wait for the whole second to go out.
  for (int64_t s = 0; !interrupted && (seconds < 0 || s < seconds); ++s) {
    simulator.NextSecond(bytes);
    for (int part = 0; part < 10 && !interrupted; ++part) {
      // Both bounds come from the same formula, so the parts join without gap or overlap whatever
      // the size: 1234 bytes go out as 0 to 123, 123 to 246 and so on up to 1110 to 1234.
      const size_t end = bytes.size() * static_cast<size_t>(part + 1) / 10;
      const size_t from = bytes.size() * static_cast<size_t>(part) / 10;
      // Write returns how many bytes went out, and the capture takes that number from the same
      // place: it holds what was sent, not what was generated.
      const size_t sent = line.Write(std::span(bytes).subspan(from, end - from));
      if (captured.is_open())
        captured.write(reinterpret_cast<const char*>(bytes.data() + from),
                       static_cast<std::streamsize>(sent));
      ++tick;
      std::this_thread::sleep_until(begin +
                                    std::chrono::duration_cast<Clock::duration>(tenth * tick));
    }
    // Preamble bytes count toward the first second only.
    bytes.clear();
  }
  if (captured.is_open()) captured.flush();
  // Told to the reader while the line is still open, since with --hold the close waits for a
  // signal. It is printed after an interruption too.
  std::printf("sent\n");
  std::fflush(stdout);
  while (hold && !interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  line.Close();
  return 0;
}

}  // namespace kuvo::cli
