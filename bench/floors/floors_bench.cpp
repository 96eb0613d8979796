// Each reading command against its floor, in one run, so that a change can see what it costs:
// kuvo info (the whole decode) against a plain scalar loop that frames the same bytes by their
// lead bytes and decodes every sample; kuvo mseed --out and --sds against libmseed's own
// mst_pack of the same samples on one thread; kuvo psd against its FFTs alone. At 1, 4 and 16
// hours of 800 sps, three channels and one. The commands are measured whole (as processes),
// the floors in this process; each ratio is the median of alternated runs.
// Run: build/release/bench/bench_floors (see bench/README.md); under taskset -c 0,1 for two
// cores.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/floors/child_run.h"
#include "bench/floors/floor_loops.h"

namespace {

namespace fs = std::filesystem;
using kuvo::bench::ChildRun;

// Every recording, block count and Welch length here follows from this rate, but the heading main
// prints spells 800 out. The recordings' names do not carry the rate, so files kept with --data
// from another rate would be taken again and fail the block count in Measure.
constexpr int kRate = 800;

struct Options {
  fs::path Kuvo;
  fs::path Data;  // the recordings, kept between runs; a scratch folder when empty
  std::vector<int> Hours{1, 4, 16};
  std::vector<int> Channels{3, 1};
  int Repetitions = 3;
  bool Decode = true, Mseed = true, Psd = true;
};

// "1,4,16" gives {1, 4, 16}. An empty list gives no numbers and so no rows; an item that does not
// begin with a number makes std::stoi throw.
std::vector<int> Numbers(const std::string& list) {
  std::vector<int> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
  return out;
}

[[noreturn]] void Usage() {
  std::fputs(
      "usage: bench_floors [--kuvo PATH] [--data DIR] [--hours 1,4,16] [--channels 3,1]\n"
      "                    [--reps N] [--only decode,mseed,psd]\n"
      "  --kuvo PATH   the kuvo to measure (default: cli/kuvo of this build tree)\n"
      "  --data DIR    keep the recordings there and use them again (default: a scratch\n"
      "                folder under TMPDIR, removed at the end)\n",
      stderr);
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  std::error_code ec;
  // The link leads to this program's own file, so two steps up from
  // build/release/bench/bench_floors is build/release, whatever the working directory.
  o.Kuvo = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "cli" / "kuvo";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so a last word without one ends in the usage text, --help
    // included.
    if (i + 1 >= argc) Usage();
    const std::string v = argv[++i];
    if (a == "--kuvo") {
      o.Kuvo = fs::absolute(v);
    } else if (a == "--data") {
      o.Data = fs::absolute(v);
    } else if (a == "--hours") {
      o.Hours = Numbers(v);
    } else if (a == "--channels") {
      o.Channels = Numbers(v);
    } else if (a == "--reps") {
      // At least one run: Measured::M needs an element to point at.
      o.Repetitions = std::max(1, std::stoi(v));
    } else if (a == "--only") {
      // The list replaces all three defaults: "--only psd" turns the other two off. The names are
      // searched for in the text, so their order and separators do not matter.
      o.Decode = v.find("decode") != std::string::npos;
      o.Mseed = v.find("mseed") != std::string::npos;
      o.Psd = v.find("psd") != std::string::npos;
    } else {
      Usage();
    }
  }
  return o;
}

// Takes a copy because it sorts. {3, 1, 2} gives 2; {4, 1, 3, 2} gives the mean of the middle two,
// 2.5.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The medians of a command's runs.
struct Measured {
  std::vector<double> Wall, Cpu, PeakMb;
  void Add(const ChildRun& r) {
    Wall.push_back(r.Wall);
    Cpu.push_back(r.Cpu);
    PeakMb.push_back(static_cast<double>(r.PeakKb) / 1024);
  }
  double W() const { return Median(Wall); }
  double C() const { return Median(Cpu); }
  // The largest peak of the runs, not their median. Needs at least one Add before it.
  double M() const { return *std::max_element(PeakMb.begin(), PeakMb.end()); }
};

// One line of the table. Fields of a part left out by --only stay 0 and print as 0.00.
struct Row {
  int Hours = 0, Channels = 0;
  double Info = 0, Plain = 0;
  double Out = 0, OutCpu = 0, Sds = 0, SdsCpu = 0, SdsMb = 0, Pack = 0;
  double Psd = 0, PsdCpu = 0, Ffts = 0;
};

// Ends the process from wherever it is called, so main's removal of the scratch folder is not
// reached and stderr.txt stays there to be read.
[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_floors: %s\n", why.c_str());
  std::exit(1);
}

// Borrowed from main, which sets it before the first MustRun.
kuvo::bench::Launcher* launcher = nullptr;

// Runs a command to its end and returns only if its status was 0, so callers use the result
// without checking it. Otherwise the whole benchmark stops with the command line, the status and
// what the command wrote to stderr.
ChildRun MustRun(const std::vector<std::string>& argv, const fs::path& out, const fs::path& scratch,
                 const std::map<std::string, std::string>& env = {}) {
  const fs::path err = scratch / "stderr.txt";
  const ChildRun r = launcher->Run(argv, out, err, env);
  if (r.Status != 0) {
    std::ifstream in(err);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    std::string line;
    for (const std::string& a : argv) line += a + " ";
    Fail(line + "failed (" + std::to_string(r.Status) + "): " + text);
  }
  return r;
}

// The segments kuvo psd --json counted, over all channels.
int64_t Segments(const fs::path& json) {
  std::ifstream in(json);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  int64_t n = 0;
  const std::string key = "\"segments\":";
  // A plain text search instead of a JSON parser: it relies on the colon directly following the
  // quoted key. Three channels with 47 each add up to 141.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    n += std::atoll(text.c_str() + at + key.size());
  }
  return n;
}

Row Measure(const Options& o, const fs::path& scratch, const fs::path& file, int hours,
            int channels, kuvo::bench::TransformFloor* ffts) {
  Row row{hours, channels};
  const std::string k = o.Kuvo.string(), f = file.string();
  // A data block holds one sample of every channel, so the count does not depend on the channels:
  // one hour is 3600 * 800 = 2,880,000 blocks.
  const int64_t blocks = int64_t{hours} * 3600 * kRate;
  MustRun({k, "info", f}, {}, scratch);  // into the page cache
  if (o.Decode) {
    std::vector<double> plain;
    Measured info;
    // Floor and command take turns within each pass, so that a change in the machine's load falls
    // on both.
    for (int r = 0; r < o.Repetitions; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const kuvo::bench::PlainFraming p = kuvo::bench::FramePlainly(file, channels);
      plain.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // A floor that skipped blocks would have done less work than the command, and its time would
      // mean nothing.
      if (p.Blocks != blocks || p.BadBlocks != 0) {
        Fail("the plain loop framed " + std::to_string(p.Blocks) + " good and " +
             std::to_string(p.BadBlocks) + " bad blocks of " + f);
      }
      info.Add(MustRun({k, "info", f}, {}, scratch));
    }
    row.Plain = Median(plain);
    row.Info = info.W();
  }
  if (o.Mseed) {
    std::vector<std::vector<int32_t>> samples;
    // Decoded once, outside the timing: packing needs the samples in memory.
    kuvo::bench::FramePlainly(file, channels, &samples);
    std::vector<double> pack;
    Measured out, sds;
    const fs::path dir = scratch / "mseed";
    for (int r = 0; r < o.Repetitions; ++r) {
      // The floor's own clock is used because PackPlainly copies the samples before starting it.
      pack.push_back(kuvo::bench::PackPlainly(samples, kRate).Seconds);
      // Both forms of the command write to the same folder, so it is removed before each run; none
      // finds the files of another.
      fs::remove_all(dir);
      out.Add(MustRun({k, "mseed", f, "--out", dir.string()}, {}, scratch));
      fs::remove_all(dir);
      sds.Add(MustRun({k, "mseed", f, "--sds", dir.string()}, {}, scratch));
      fs::remove_all(dir);
    }
    row.Pack = Median(pack);
    row.Out = out.W();
    row.OutCpu = out.C();
    row.Sds = sds.W();
    row.SdsCpu = sds.C();
    row.SdsMb = sds.M();
  }
  if (o.Psd && ffts) {
    // The first run plans the transforms (and keeps what it learnt in its cache folder, as a
    // user's first run does); the runs after it are measured.
    const std::map<std::string, std::string> env{{"XDG_CACHE_HOME", (scratch / "cache").string()}};
    const fs::path json = scratch / "psd.json";
    MustRun({k, "psd", f, "--json"}, json, scratch, env);
    // The floor does as many transforms as the command's segments call for: one segment in each of
    // three channels makes three times the windows of one segment.
    const int64_t windows = Segments(json) * kuvo::bench::WelchWindowsPerSegment(kRate);
    if (windows == 0) Fail("kuvo psd counted no segment in " + f);
    std::vector<double> floor;
    Measured psd;
    for (int r = 0; r < o.Repetitions; ++r) {
      floor.push_back(ffts->Run(windows));
      psd.Add(MustRun({k, "psd", f, "--json"}, {}, scratch, env));
    }
    row.Ffts = Median(floor);
    row.Psd = psd.W();
    row.PsdCpu = psd.C();
  }
  return row;
}

// Counts the cores this process may use, not those of the machine: under taskset -c 0,1 it gives
// 2.
std::string Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  return std::to_string(CPU_COUNT(&set));
}

// The first field, the average over one minute.
std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

void Print(const std::vector<Row>& rows) {
  std::printf("\n%5s %2s | %8s %8s %6s | %8s %8s %8s %6s %6s %7s | %8s %8s %6s\n", "hours", "ch",
              "info s", "plain s", "ratio", "out s", "sds s", "pack s", "out/p", "sds/p", "sds MB",
              "psd s", "ffts s", "ratio");
  // Divides the medians already taken; a part that was not measured gives 0 instead of a division
  // by zero.
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  for (const Row& r : rows) {
    std::printf(
        "%5d %2d | %8.3f %8.3f %6.2f | %8.3f %8.3f %8.3f %6.2f %6.2f %7.1f | %8.3f %8.3f %6.2f\n",
        r.Hours, r.Channels, r.Info, r.Plain, ratio(r.Info, r.Plain), r.Out, r.Sds, r.Pack,
        ratio(r.Out, r.Pack), ratio(r.Sds, r.Pack), r.SdsMb, r.Psd, r.Ffts, ratio(r.Psd, r.Ffts));
  }
  // 6 s of processor time in 2 s of wall time prints as 3.00.
  std::printf("\nprocessor time over wall time (how many cores the command kept busy):\n");
  for (const Row& r : rows) {
    std::printf("%5d %2d | mseed --out %.2f, --sds %.2f, psd %.2f\n", r.Hours, r.Channels,
                ratio(r.OutCpu, r.Out), ratio(r.SdsCpu, r.Sds), ratio(r.PsdCpu, r.Psd));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything of size is held here.
  kuvo::bench::Launcher commands;
  launcher = &commands;
  const Options o = Parse(argc, argv);
  if (!fs::exists(o.Kuvo)) Fail(o.Kuvo.string() + " is not there (give --kuvo)");
  std::random_device random;
  const char* tmp = std::getenv("TMPDIR");
  // The random number keeps runs at the same time apart. An empty TMPDIR counts as unset.
  const fs::path scratch =
      fs::path(tmp && *tmp ? tmp : "/tmp") / ("kuvo-floors-bench-" + std::to_string(random()));
  fs::create_directories(scratch);
  const fs::path data = o.Data.empty() ? scratch : o.Data;
  fs::create_directories(data);
  std::printf("%s on %s cores, load average %s; 800 sps, medians of %d alternated runs\n",
              o.Kuvo.c_str(), Cores().c_str(), Load().c_str(), o.Repetitions);
  std::fflush(stdout);
  // Planned once for all rows, since the window length depends on the rate alone. Stays null
  // without the psd part, which Measure checks.
  std::unique_ptr<kuvo::bench::TransformFloor> ffts;
  if (o.Psd)
    ffts = std::make_unique<kuvo::bench::TransformFloor>(kuvo::bench::WelchWindowLength(kRate));
  std::vector<Row> rows;
  for (const int channels : o.Channels) {
    for (const int hours : o.Hours) {
      const fs::path file =
          data / ("sim" + std::to_string(channels) + "ch" + std::to_string(hours) + "h.017");
      std::error_code ec;
      // A recording is known by its name, such as sim3ch4h.017, and used again if it is not empty.
      if (!fs::exists(file, ec) || fs::file_size(file, ec) == 0) {
        MustRun({o.Kuvo.string(), "sim", "--out", file.string(), "--seconds",
                 std::to_string(hours * 3600), "--rate", std::to_string(kRate), "--channels",
                 std::to_string(channels), "--header"},
                {}, scratch);
      }
      rows.push_back(Measure(o, scratch, file, hours, channels, ffts.get()));
      std::printf("%d h, %d channel%s: done (load average %s)\n", hours, channels,
                  channels == 1 ? "" : "s", Load().c_str());
      std::fflush(stdout);
    }
  }
  // Printed after the last measurement, so that the progress lines do not break up the table.
  Print(rows);
  std::error_code ec;
  // With the error code, a folder that cannot be removed does not spoil a finished run.
  fs::remove_all(scratch, ec);
  return 0;
}
