// Simulated recordings for the archive's end-to-end tests: a capture from the simulated
// recorder with the true time of every good data block, recorded into a KUVO data file by
// kuvo decode, and the miniSEED written from it read back with libmseed and with mseed2sac.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "archive/utc_time.h"
#include "sim/simulator.h"

namespace kuvo::archive::testing {

namespace fs = std::filesystem;

// A simulated recorder of `channels` channels at `rate` starting at `start`
// ("2026-12-15T12:00:00"), its faults drawn from `seed`.
sim::SimOptions Sim(int32_t channels, int32_t rate, const char* start, uint64_t seed);

// What the simulated recorder sent: for each good data block, in stream order, its true
// sampling time and the timing quality its second earns (100 with a time message, 90 by the
// GPS time of day of its PV message, else 50).
struct Truth {
  std::vector<Micros> Times;
  std::vector<uint8_t> Quality;
};
// Writes the capture of `seconds` seconds and tells the truth about it.
Truth WriteCapture(const sim::SimOptions& options, int32_t seconds, const fs::path& file);

struct CommandResult {
  int Status = -1;
  std::string Out, Err;
};
// Runs the kuvo command line in dir.
CommandResult Kuvo(const fs::path& dir, const std::string& args);
// The kuvo program, for command lines of a test's own.
std::string KuvoProgram();

// A record read back by libmseed.
struct ReadRecord {
  std::string Channel;
  Micros Start = 0;
  Micros Period = 0;
  uint8_t TimingQuality = 0;
  bool ClockLocked = false;
  uint8_t QualityFlags = 0;
  int32_t Sequence = 0;
  std::vector<int32_t> Samples;
};
std::vector<ReadRecord> ReadMseed(const fs::path& file);

// Every sample in an SDS archive, file by file (streams and days in order), as read back.
struct Sample {
  std::string Channel;
  Micros Time;
  int32_t Value;
  uint8_t Quality;
  bool Locked;
  uint8_t Flags;
  bool operator==(const Sample&) const = default;
};
void PrintTo(const Sample& s, std::ostream* out);
// The day files of an archive (of one channel: "EHZ"), in order.
std::vector<fs::path> DayFiles(const fs::path& root, const std::string& channel = "");
std::vector<Sample> Samples(const fs::path& root, const std::string& channel = "");

// What mseed2sac makes of a miniSEED file: each continuous trace's start and sample count.
struct SacTrace {
  Micros Start = 0;
  int64_t Samples = 0;
  bool operator<(const SacTrace& o) const { return Start < o.Start; }
  bool operator==(const SacTrace&) const = default;
};
std::vector<SacTrace> Mseed2Sac(const fs::path& file, const fs::path& scratch, std::string& log);

std::string ReadText(const fs::path& file);
// The bytes of every file under dir.
std::map<fs::path, std::string> Snapshot(const fs::path& dir);
// The rows of kuvo decode --samples: one vector of channel values per good block.
std::vector<std::vector<int32_t>> ReadSamples(const fs::path& file);

}  // namespace kuvo::archive::testing
