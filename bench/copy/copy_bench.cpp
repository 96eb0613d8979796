// Times the copier's verified copy of a card-like tree against cp -r on the same machine.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/tree_copy.h"
#include "platform/format/process_runner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kFileMiB = 8;
constexpr int kFilesPerDay = 16;

void WriteData(const fs::path& path, size_t bytes, unsigned state) {
  std::vector<unsigned char> block(1 << 20);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t done = 0; done < bytes; done += block.size()) {
    for (size_t i = 0; i < block.size(); i += 4) {
      state = state * 1664525u + 1013904223u;  // recorded samples look like noise
      std::copy_n(reinterpret_cast<unsigned char*>(&state), 4, block.data() + i);
    }
    if (::write(fd, block.data(), block.size()) < 0) std::perror("write");
  }
  ::fsync(fd);
  ::close(fd);
}

// Drops every file below dir from the page cache (the data is already on the disk).
void DropCache(const fs::path& dir) {
  ::sync();
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    int fd = ::open(entry.path().c_str(), O_RDONLY);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor seconds (user and system) spent so far by this process or by its waited-for children:
// on a machine with few cores, a copy can be limited by the processor rather than the disk.
double CpuSeconds(int who) {
  struct rusage usage;
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = fs::temp_directory_path();
  size_t mib = 2048;
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--dir") base = argv[i + 1];
    if (option == "--mib") mib = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  fs::path work = base / ("kuvo-copy-bench-" + std::to_string(::getpid()));
  fs::path card = work / "card";
  int days = std::max<int>(1, static_cast<int>(mib / (kFileMiB * kFilesPerDay)));
  std::printf("building %d day directories of %d x %zu MiB in %s\n", days, kFilesPerDay, kFileMiB,
              work.c_str());
  for (int d = 0; d < days; ++d) {
    fs::path day = card / std::to_string(131001 + d);
    fs::create_directories(day);
    for (int f = 0; f < kFilesPerDay; ++f) {
      WriteData(day / ("DATA" + std::to_string(f) + ".BIN"), kFileMiB << 20, d * 100 + f);
    }
  }
  const char* log = "K017_log.txt";
  WriteData(card / log, 1 << 20, 7);
  double total = static_cast<double>(days) * kFilesPerDay * kFileMiB + 1;

  std::vector<double> cp, cpSync, verified, cpCpu, verifiedCpu;
  // Round 0 warms up and is not counted: on this machine the first verified copy after the tree
  // is built takes about three times the processor time of every later one.
  for (int run = 0; run <= runs; ++run) {
    fs::remove_all(work / "cp");
    fs::create_directories(work / "cp");
    DropCache(card);
    double cpu = CpuSeconds(RUSAGE_CHILDREN);
    auto start = Clock::now();
    if (kuvo::platform::RunToEnd("/bin/cp", {"-r", card.string(), (work / "cp").string()}) != 0) {
      std::fprintf(stderr, "cp -r failed\n");
      return 1;
    }
    cp.push_back(Seconds(start));
    cpCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu);
    ::sync();
    cpSync.push_back(Seconds(start));

    fs::remove_all(work / "kuvo");
    fs::create_directories(work / "kuvo");
    DropCache(card);
    cpu = CpuSeconds(RUSAGE_SELF);
    start = Clock::now();
    // As the copier does it: each day directory, then the log file; the same tree as cp -r.
    for (const auto& day : fs::directory_iterator(card)) {
      if (!day.is_directory()) continue;
      kuvo::platform::CopyControl control;
      auto outcome =
          kuvo::platform::CopyTreeVerified(day.path(), (work / "kuvo").string(), control);
      if (!outcome.Ok) {
        std::fprintf(stderr, "copy failed: %s\n", outcome.Error.c_str());
        return 1;
      }
    }
    kuvo::platform::CopyControl control;
    auto outcome =
        kuvo::platform::CopyFileVerified(card / log, (work / "kuvo" / log).string(), control);
    if (!outcome.Ok) {
      std::fprintf(stderr, "copy failed: %s\n", outcome.Error.c_str());
      return 1;
    }
    verified.push_back(Seconds(start));
    verifiedCpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);
    std::printf("%s %d: cp -r %.2f s (cpu %.2f s), cp -r + sync %.2f s, verified copy %.2f s "
                "(cpu %.2f s)\n",
                run == 0 ? "warm-up" : "run", run, cp.back(), cpCpu.back(), cpSync.back(),
                verified.back(), verifiedCpu.back());
    if (run == 0) {
      for (auto* times : {&cp, &cpSync, &verified, &cpCpu, &verifiedCpu}) times->clear();
    }
  }
  double c = Median(cp), cs = Median(cpSync), v = Median(verified);
  std::printf("%.0f MiB, median of %d runs:\n", total, runs);
  std::printf("  cp -r          %7.1f MiB/s  (cpu %.2f s)\n", total / c, Median(cpCpu));
  std::printf("  cp -r + sync   %7.1f MiB/s\n", total / cs);
  std::printf("  verified copy  %7.1f MiB/s  (cpu %.2f s; %.2f of cp -r, %.2f of cp -r + sync)\n",
              total / v, Median(verifiedCpu), c / v, cs / v);
  fs::remove_all(work);
  return 0;
}
