// Planning the transforms with FFTW's wisdom kept between runs.
#include "quality/fft_plans.h"

#include <fcntl.h>
#include <fftw3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/files/regular_file.h"
#include "quality/sensor_setting.h"

namespace kuvo::quality {
namespace {

namespace fs = std::filesystem;

// From here on a measured plan is worth its measuring (below it, it is hardly faster).
constexpr int kMeasuredFrom = 1 << 17;
// Wisdom is a few kB; anything much larger is no wisdom of ours.
constexpr uint64_t kLargestWisdom = 1 << 20;

std::mutex& PlannerLock() {
  static std::mutex lock;
  return lock;
}

// Under the planner's lock.
struct Wisdom {
  bool Read = false;
  fs::path File;

  void ReadOnce() {
    if (Read) return;
    Read = true;
    File = WisdomFile();
    if (File.empty()) return;
    // A pipe or a device in its place is never opened; a file FFTW cannot read is left out
    // whole (FFTW takes all of it or nothing).
    const platform::FileRead r = platform::ReadRegularFile(File, kLargestWisdom);
    if (r.Content) fftw_import_wisdom_from_string(r.Content->c_str());
  }

  // Whether what is learnt can be kept: the cache folder is there (or made) and writable.
  bool Keepable() const {
    if (File.empty()) return false;
    std::error_code ec;
    fs::create_directories(File.parent_path(), ec);
    return ::access(File.parent_path().c_str(), W_OK | X_OK) == 0;
  }

  // Written beside the file and renamed over it, so that a reader (another run) never finds
  // half of it; what fails leaves the file as it was.
  void Keep() const {
    char* text = fftw_export_wisdom_to_string();
    if (!text) return;
    std::string temporary =
        (File.parent_path() / ("." + File.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) {
      bool ok = true;
      for (size_t done = 0, size = std::strlen(text); ok && done < size;) {
        const ssize_t n = ::write(fd, text + done, size - done);
        ok = n > 0 || (n < 0 && errno == EINTR);
        if (n > 0) done += static_cast<size_t>(n);
      }
      ok = ::fsync(fd) == 0 && ok;
      ok = ::close(fd) == 0 && ok;
      if (!ok || ::rename(temporary.c_str(), File.c_str()) != 0) ::unlink(temporary.c_str());
    }
    fftw_free(text);
  }
};

Wisdom& TheWisdom() {
  static Wisdom wisdom;
  return wisdom;
}

}  // namespace

fs::path WisdomFile() {
  return UserCacheFile("fftw-wisdom");
}

void* PlanRealToComplex(int n, double* in, void* out) {
  auto* complexOut = static_cast<fftw_complex*>(out);
  std::lock_guard lock(PlannerLock());
  Wisdom& wisdom = TheWisdom();
  wisdom.ReadOnce();
  if (n >= kMeasuredFrom) {
    // Learnt before: at once, without touching the arrays.
    if (fftw_plan known = fftw_plan_dft_r2c_1d(n, in, complexOut, FFTW_MEASURE | FFTW_WISDOM_ONLY))
      return known;
    if (wisdom.Keepable()) {
      fftw_plan measured = fftw_plan_dft_r2c_1d(n, in, complexOut, FFTW_MEASURE);
      wisdom.Keep();
      return measured;
    }
  }
  return fftw_plan_dft_r2c_1d(n, in, complexOut, FFTW_ESTIMATE);
}

void DestroyPlan(void* plan) {
  if (!plan) return;
  std::lock_guard lock(PlannerLock());
  fftw_destroy_plan(static_cast<fftw_plan>(plan));
}

}  // namespace kuvo::quality
