// Times the copier's Copy All of a card-like tree to two targets (each file verified, with the
// manifest, the report and its picture) against cp -r to one target, on the same machine. With
// --card-mib-s the card is a file system image on a loop device whose reads are throttled to
// that rate through the blkio cgroup, as a card in its reader would be.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "copier/copier_model.h"
#include "copier/texts.h"
#include "platform/files/posix_file_ops.h"
#include "platform/format/process_runner.h"
#include "platform/sound/sound_player.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kFileMiB = 8;
constexpr int kFilesPerDay = 16;
constexpr const char* kCgroup = "/sys/fs/cgroup/blkio/kuvo-copy-bench";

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

void DropFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Drops every file below dir from the page cache (the data is already on the disk).
void DropCache(const fs::path& dir) {
  ::sync();
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) DropFile(entry.path());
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

bool Run(const std::string& program, const std::vector<std::string>& args) {
  std::string output;
  if (kuvo::platform::RunToEnd(program, args, &output) == 0) return true;
  std::fprintf(stderr, "%s failed: %s\n", program.c_str(), output.c_str());
  return false;
}

bool WriteSys(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text << std::flush;
  return static_cast<bool>(out);
}

// The card as an ext4 image on a loop device (the kernel's own driver, so that the reads are
// the reading process's own and the cgroup's throttle applies to them; a FUSE driver would read
// in its daemon), with its reads throttled for this process and its children.
class ThrottledCard {
 public:
  ThrottledCard(const fs::path& work, size_t mib, int mibPerSecond)
      : image_(work / "card.img"), root_(work / "card") {
    fs::create_directories(root_);
    std::string size = std::to_string(mib + mib / 8 + 64) + "M";
    if (!Run("/usr/bin/truncate", {"-s", size, image_}) ||
        !Run("/usr/sbin/mkfs.ext4", {"-q", "-F", image_})) {
      return;
    }
    std::string out;
    if (kuvo::platform::RunToEnd("/usr/sbin/losetup", {"--find", "--show", image_}, &out) != 0) {
      std::fprintf(stderr, "no loop device: %s\n", out.c_str());
      return;
    }
    device_ = out.substr(0, out.find('\n'));
    if (!Run("/usr/bin/mount", {device_, root_})) return;
    mounted_ = true;
    std::ifstream numbers("/sys/block/" + fs::path(device_).filename().string() + "/dev");
    std::string majorMinor;
    numbers >> majorMinor;
    fs::create_directories(kCgroup);
    throttled_ = WriteSys(std::string(kCgroup) + "/blkio.throttle.read_bps_device",
                          majorMinor + " " + std::to_string(mibPerSecond << 20)) &&
                 WriteSys(std::string(kCgroup) + "/cgroup.procs", std::to_string(::getpid()));
    if (!throttled_)
      std::fprintf(stderr, "cannot throttle %s through %s\n", device_.c_str(), kCgroup);
  }
  ~ThrottledCard() {
    WriteSys("/sys/fs/cgroup/blkio/cgroup.procs", std::to_string(::getpid()));
    ::rmdir(kCgroup);
    if (mounted_) Run("/usr/bin/umount", {root_});
    if (!device_.empty()) Run("/usr/sbin/losetup", {"-d", device_});
  }
  bool Ready() const { return mounted_ && throttled_; }
  const fs::path& Root() const { return root_; }
  // The image's own cached pages go too, so that the loop device reads from the disk.
  void Drop() { DropFile(image_); }

 private:
  fs::path image_, root_;
  std::string device_;
  bool mounted_ = false, throttled_ = false;
};

// The drives as the copier sees them: the card and two sticks.
class BenchDrives : public kuvo::platform::DriveSource {
 public:
  BenchDrives(const fs::path& card, const fs::path& first, const fs::path& second)
      : drives_{{card, kuvo::platform::DriveKind::Removable, "KUVO017", "", ""},
                {first, kuvo::platform::DriveKind::Removable, "STICK1", "", ""},
                {second, kuvo::platform::DriveKind::Removable, "STICK2", "", ""}} {}
  std::optional<std::vector<kuvo::platform::DriveInfo>> ListDrives() override { return drives_; }
  std::string VolumeRootOf(const std::string&) override { return "/"; }

 private:
  std::vector<kuvo::platform::DriveInfo> drives_;
};

class BenchHost : public kuvo::copier::CopierHost {
 public:
  explicit BenchHost(std::string home) : home_(std::move(home)) {}
  std::string WorkingDirectory() override { return home_; }
  void WaitSlice(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void EndProgram(int) override {}
  void StateChanged() override {}
  void Log(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }

 private:
  std::string home_;
};

// Stands in for the reader of recordings in the report: it reads every file whole (from the
// first copy, as the real one does), so the report's reading is paid for; decoding is not.
class ReadingSummarizer : public kuvo::copier::RecordingSummarizer {
 public:
  kuvo::copier::SummaryResult Summarize(const std::string& path) override {
    std::vector<char> buffer(1 << 20);
    int fd = ::open(path.c_str(), O_RDONLY);
    while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return {};
  }
};

// The copier's Copy All to two targets, as the window runs it.
bool CopierCopy(const fs::path& card, const fs::path& work) {
  fs::path first = work / "stick1", second = work / "stick2";
  for (const fs::path& dir : {first, second}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  BenchDrives drives(card, first, second);
  kuvo::platform::PosixFileOps files;
  kuvo::platform::PosixProcessRunner processes;
  kuvo::platform::SilentSoundPlayer sound;
  BenchHost host(work.string());
  ReadingSummarizer summarizer;
  kuvo::copier::QuorCopyModel model(
      {drives, files, processes, sound, host, "/nonexistent/quor_format", &summarizer});
  model.FormCreate();
  model.CopyAllPanelClick();
  const std::string& status = model.State().StatusText;
  if (status.rfind(kuvo::copier::texts::kCopyDone, 0) != 0) {
    std::fprintf(stderr, "copy failed: %s\n", status.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = fs::temp_directory_path();
  size_t mib = 2048;
  int runs = 3;
  int cardMiBs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--dir") base = argv[i + 1];
    if (option == "--mib") mib = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--card-mib-s") cardMiBs = std::atoi(argv[i + 1]);
  }
  fs::path work = base / ("kuvo-copy-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::unique_ptr<ThrottledCard> throttled;
  fs::path card = work / "card";
  if (cardMiBs > 0) {
    throttled = std::make_unique<ThrottledCard>(work, mib, cardMiBs);
    if (!throttled->Ready()) {
      std::fprintf(stderr, "a throttled card needs root, a loop device and the blkio cgroup\n");
      throttled.reset();
      fs::remove_all(work);
      return 1;
    }
  }
  int days = std::max<int>(1, static_cast<int>(mib / (kFileMiB * kFilesPerDay)));
  std::printf(
      "building %d day directories of %d x %zu MiB in %s%s\n", days, kFilesPerDay, kFileMiB,
      card.c_str(),
      cardMiBs > 0 ? (", reads throttled to " + std::to_string(cardMiBs) + " MiB/s").c_str() : "");
  for (int d = 0; d < days; ++d) {
    fs::path day = card / std::to_string(131001 + d);
    fs::create_directories(day);
    for (int f = 0; f < kFilesPerDay; ++f) {
      WriteData(day / ("DATA" + std::to_string(f) + ".BIN"), kFileMiB << 20, d * 100 + f);
    }
  }
  const char* log = "K017_log.txt";
  WriteData(card / log, 1 << 20, 7);
  std::ofstream(card / "Config.txt") << "S_RATE=800\r\nCH_NUM=3\r\nGPS_ON=1\r\n";
  double total = static_cast<double>(days) * kFilesPerDay * kFileMiB + 1;
  auto dropCard = [&]() {
    DropCache(card);
    if (throttled) throttled->Drop();
  };

  std::vector<double> cp, cpSync, copier, cpCpu, copierCpu;
  // Round 0 warms up and is not counted: on this machine the first verified copy after the tree
  // is built takes about three times the processor time of every later one.
  for (int run = 0; run <= runs; ++run) {
    fs::remove_all(work / "cp");
    fs::create_directories(work / "cp");
    dropCard();
    double cpu = CpuSeconds(RUSAGE_CHILDREN);
    auto start = Clock::now();
    if (!Run("/bin/cp", {"-r", card.string(), (work / "cp").string()})) return 1;
    cp.push_back(Seconds(start));
    cpCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu);
    ::sync();
    cpSync.push_back(Seconds(start));
    fs::remove_all(work / "cp");

    dropCard();
    cpu = CpuSeconds(RUSAGE_SELF);
    start = Clock::now();
    if (!CopierCopy(card, work)) return 1;
    copier.push_back(Seconds(start));
    copierCpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);
    std::printf(
        "%s %d: cp -r %.2f s (cpu %.2f s), cp -r + sync %.2f s, copier to two targets "
        "%.2f s (cpu %.2f s)\n",
        run == 0 ? "warm-up" : "run", run, cp.back(), cpCpu.back(), cpSync.back(), copier.back(),
        copierCpu.back());
    std::fflush(stdout);
    if (run == 0) {
      for (auto* times : {&cp, &cpSync, &copier, &cpCpu, &copierCpu}) times->clear();
    }
  }
  double c = Median(cp), cs = Median(cpSync), v = Median(copier);
  std::printf("%.0f MiB, median of %d runs:\n", total, runs);
  std::printf("  cp -r to one target            %7.1f MiB/s  %6.2f s  (cpu %.2f s)\n", total / c, c,
              Median(cpCpu));
  std::printf("  cp -r + sync to one target     %7.1f MiB/s  %6.2f s\n", total / cs, cs);
  std::printf("  copier to two targets, checked %7.1f MiB/s  %6.2f s  (cpu %.2f s)\n", total / v, v,
              Median(copierCpu));
  std::printf("  copier / (cp -r + sync): %.2f times its time (goal: at most 1.15)\n", v / cs);
  throttled.reset();
  fs::remove_all(work);
  return 0;
}
