// Simulated recordings and the readers the archive tests check them with.
#include "recording_fixture.h"

#include <gtest/gtest.h>
#include <libmseed.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/common/shell_command.h"

namespace kuvo::archive::testing {

// Makes a simulated capture whose true block times are known, runs kuvo on it, and reads the
// results back for comparison. Options from Sim go to WriteCapture, which saves the byte stream
// and works out from those same bytes what each good block should be dated. Samples flattens what
// ReadMseed finds in the files DayFiles lists, while Mseed2Sac gets its traces from a separate
// program. The functions share nothing but files on disk, and the two miniSEED readers report
// trouble as test failures yet still return what they read.
sim::SimOptions Sim(int32_t channels, int32_t rate, const char* start, uint64_t seed) {
  sim::SimOptions o;
  o.ChannelCount = channels;
  o.SampleRate = rate;
  std::sscanf(start, "%d-%d-%dT%d:%d:%d", &o.Year, &o.Month, &o.Day, &o.Hour, &o.Minute, &o.Second);
  o.RandomSeed = seed;
  return o;
}

Truth WriteCapture(const sim::SimOptions& o, int32_t seconds, const fs::path& file) {
  Truth truth;
  sim::Simulator simulator(o);
  std::vector<uint8_t> bytes = simulator.Preamble();
  const CalendarTime start{o.Year, o.Month, o.Day, o.Hour, o.Minute, o.Second, 0};
  const Micros t0 = FromCalendar(start).value();
  const Micros period = kMicrosPerSecond / o.SampleRate;
  // Kept across seconds: one time message lets every later second with a PV message earn 90, while
  // a PV message before the first one leaves its second at 50.
  bool timeSeen = false;
  for (int32_t s = 0; s < seconds; ++s) {
    const size_t from = bytes.size();
    simulator.NextSecond(bytes);
    // The recorder sends the mark, its GPS block, the shift block and the other blocks of the
    // second: the j-th data block of second s was sampled at start + s + j / rate.
    // 100 with its time message, 90 by its PV message's GPS time of day (once a time message
    // gave the GPS-UTC offset), else 50.
    uint8_t quality = 50;
    std::vector<size_t> blocks;
    // The second is scanned to its end before any time is stored, because its one quality goes to
    // all its blocks, including those sent ahead of the GPS block.
    for (size_t i = from; i < bytes.size(); ++i) {
      // Offsets count from the lead byte; the bound keeps at + 44 within the buffer. A block
      // holding both messages counts as 100, since the time message is tested first.
      if (bytes[i] == 0xA0 && i + 43 < bytes.size()) {
        const auto at = bytes.begin() + static_cast<ptrdiff_t>(i);
        if (std::string(at + 40, at + 44) == ">RTM") {
          quality = 100;
          timeSeen = true;
        } else if (std::string(at + 1, at + 5) == ">RPV" && timeSeen) {
          quality = 90;
        }
      }
      if (bytes[i] == 0x80 || bytes[i] == 0x90 || bytes[i] == 0x9F) blocks.push_back(i);
    }
    for (size_t j = 0; j < blocks.size(); ++j) {
      // Payload bytes have their high bit clear, so the next byte of 0x80 or above, or the end of
      // the buffer, ends the block.
      size_t end = blocks[j] + 1;
      while (end < bytes.size() && bytes[end] < 0x80) ++end;
      // A block of the wrong length is left out but still uses up its j, so later blocks keep
      // their times. At 100 sps with block 2 damaged, block 3 is still dated 30 ms into the
      // second. With 3 channels a good block has 12 payload bytes.
      if (end - blocks[j] - 1 != static_cast<size_t>(4 * o.ChannelCount)) continue;
      truth.Times.push_back(t0 + s * kMicrosPerSecond + static_cast<Micros>(j) * period);
      truth.Quality.push_back(quality);
    }
  }
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return truth;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as an empty string, not as an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<fs::path, std::string> Snapshot(const fs::path& dir) {
  // Keyed by path, so two snapshots compare equal whatever order the directory is walked in. Empty
  // folders do not show.
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path()] = ReadText(entry.path());
  }
  return files;
}

std::string KuvoProgram() {
  return std::string(KUVO_BINARY_DIR) + "/cli/kuvo";
}

CommandResult Kuvo(const fs::path& dir, const std::string& args) {
  // The paths are quoted but args is not, so the shell splits it into words. dir must exist, and
  // its stderr.txt is overwritten by each run.
  const std::string command =
      "cd '" + dir.string() + "' && '" + KuvoProgram() + "' " + args + " 2>stderr.txt";
  const auto out = ::kuvo::testing::RunShell(command);
  CommandResult r;
  r.Status = out.Status;
  r.Out = out.Out;
  r.Err = ReadText(dir / "stderr.txt");
  return r;
}

std::vector<ReadRecord> ReadMseed(const fs::path& file) {
  std::vector<ReadRecord> records;
  MSFileParam* param = nullptr;
  MSRecord* msr = nullptr;
  int status;
  // libmseed keeps its place in the file in param and reuses msr for the next record, so
  // everything needed is copied out within the loop. The first 1 skips non-data, the second
  // unpacks the samples.
  while ((status = ms_readmsr_r(&param, &msr, file.c_str(), 0, nullptr, nullptr, 1, 1, 0)) ==
         MS_NOERROR) {
    ReadRecord r;
    r.Channel = msr->channel;
    r.Start = msr->starttime;
    // Converts the rate to whole microseconds: 800 sps gives 1250.
    r.Period = std::llround(kMicrosPerSecond / msr->samprate);
    // 255 lies outside the 0 to 100 of a timing quality, so it marks a record without blockette
    // 1001.
    r.TimingQuality = msr->Blkt1001 ? msr->Blkt1001->timing_qual : 255;
    // Bit 5 of the I/O and clock flags is SEED's "clock locked".
    r.ClockLocked = (msr->fsdh->io_flags & 0x20) != 0;
    r.QualityFlags = msr->fsdh->dq_flags;
    r.Sequence = msr->sequence_number;
    // Holds only for records with an integer encoding, which libmseed unpacks to 32-bit values.
    const auto* samples = static_cast<const int32_t*>(msr->datasamples);
    r.Samples.assign(samples, samples + msr->numsamples);
    records.push_back(std::move(r));
  }
  // A call without a file name closes the file and frees both param and msr; its result must not
  // overwrite status, which is checked next.
  ms_readmsr_r(&param, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(status, MS_ENDOFFILE) << file;
  return records;
}

void PrintTo(const Sample& s, std::ostream* out) {
  *out << s.Channel << " " << ReadableTime(s.Time) << " " << s.Value << " q" << int(s.Quality)
       << (s.Locked ? " locked" : "") << " flags " << int(s.Flags);
}

std::vector<fs::path> DayFiles(const fs::path& root, const std::string& channel) {
  std::vector<fs::path> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The dot ties the match to the start of a name field, as in ".SHZ". An empty channel leaves
    // just ".", which accepts every file name with a dot in it.
    if (entry.is_regular_file() &&
        entry.path().filename().string().find("." + channel) != std::string::npos) {
      files.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting makes the sample lists of two archives comparable.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<Sample> Samples(const fs::path& root, const std::string& channel) {
  std::vector<Sample> samples;
  for (const fs::path& file : DayFiles(root, channel)) {
    for (const ReadRecord& r : ReadMseed(file)) {
      for (size_t k = 0; k < r.Samples.size(); ++k) {
        samples.push_back({r.Channel, r.Start + static_cast<Micros>(k) * r.Period, r.Samples[k],
                           r.TimingQuality, r.ClockLocked, r.QualityFlags});
      }
    }
  }
  return samples;
}

std::vector<SacTrace> Mseed2Sac(const fs::path& file, const fs::path& scratch, std::string& log) {
  // Empties the folder so that traces of an earlier call are not counted again; scratch must hold
  // nothing worth keeping.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // The input path is made absolute because the command changes folder first.
  const std::string command = "cd '" + scratch.string() + "' && mseed2sac -f 1 '" +
                              fs::absolute(file).string() + "' 2>log.txt";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  log = ReadText(scratch / "log.txt");
  std::vector<SacTrace> traces;
  for (const auto& entry : fs::directory_iterator(scratch)) {
    if (entry.path().extension() != ".SACA") continue;
    // Alphanumeric SAC: 14 lines of 5 floats (line 2 begins with B), then lines of 5 integers:
    // NZYEAR NZJDAY NZHOUR NZMIN NZSEC, then NZMSEC NVHDR NORID NEVID NPTS.
    std::istringstream in(ReadText(entry.path()));
    std::vector<double> floats(70);
    for (double& f : floats) in >> f;
    long long year, day, hour, minute, second, msec, version, orid, evid, npts;
    in >> year >> day >> hour >> minute >> second >> msec >> version >> orid >> evid >> npts;
    CalendarTime t{static_cast<int32_t>(year),
                   1,
                   1,
                   static_cast<int32_t>(hour),
                   static_cast<int32_t>(minute),
                   static_cast<int32_t>(second),
                   0};
    // The header gives a day of the year, so days are added to 1 January: 30 June 2026 is day 181,
    // which adds 180. floats[5] is B, the first sample's offset in seconds from the reference
    // time.
    const Micros start = FromCalendar(t).value() + (day - 1) * kMicrosPerDay + msec * 1000 +
                         std::llround(floats[5] * 1e6);
    traces.push_back({start, npts});
  }
  std::sort(traces.begin(), traces.end());
  return traces;
}

std::vector<std::vector<int32_t>> ReadSamples(const fs::path& file) {
  std::vector<std::vector<int32_t>> rows;
  std::istringstream in(ReadText(file));
  std::string line;
  while (std::getline(in, line)) {
    // An empty line gives an empty row; a field that does not start with a number makes stoi
    // throw.
    std::vector<int32_t> row;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) row.push_back(std::stoi(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kuvo::archive::testing
