// The transforms' plans kept in the user's cache folder by kuvo psd: measured once and kept
// (written whole, nothing left beside it), taken again without writing, and whatever is wrong
// with the file or the folder never a failure and never other spectra.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/archive/recording_fixture.h"
#include "tests/common/shell_command.h"

namespace kuvo::quality {
namespace {

using namespace archive::testing;

class FftWisdomTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // CTest runs each test as a process of its own, side by side.
    dir_ = fs::path(::testing::TempDir()) / ("fft_wisdom." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // An hour and a little of one channel at 200 sps: Welch windows of 2^17 points, the
    // smallest that are measured.
    sim::SimOptions o = Sim(1, 200, "2026-12-15T12:00:00", 3);
    o.Header = true;
    o.Wave = sim::Signal::kNoise;
    WriteCapture(o, 3600 + 10, dir_ / "hour.017");
    // The spectra with plans estimated, as where nothing can be kept: the reference.
    std::ofstream(dir_ / "not-a-folder") << "x";
    estimated_ = Psd("XDG_CACHE_HOME='" + (dir_ / "not-a-folder").string() + "'");
  }
  // kuvo psd --json of the hour with these variables; it must succeed.
  static std::string Psd(const std::string& environment) {
    const ::kuvo::testing::ShellOutput r =
        ::kuvo::testing::RunShell("cd '" + dir_.string() + "' && " + environment + " '" +
                                  KuvoProgram() + "' psd hour.017 --json 2>stderr.txt");
    EXPECT_EQ(r.Status, 0) << environment;
    EXPECT_EQ(ReadText(dir_ / "stderr.txt"), "") << environment;
    return r.Out;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static fs::path dir_;
  static std::string estimated_;
};
fs::path FftWisdomTest::dir_;
std::string FftWisdomTest::estimated_;

TEST_F(FftWisdomTest, MeasuredOnceKeptAndTakenAgain) {
  ASSERT_NE(estimated_.find("\"segments\":1"), std::string::npos) << estimated_;
  const fs::path cache = dir_ / "fresh";
  const fs::path wisdom = cache / "kuvo" / "fftw-wisdom";
  EXPECT_EQ(Psd("XDG_CACHE_HOME='" + cache.string() + "'"), estimated_);
  // The folder made, the file whole and nothing beside it.
  EXPECT_EQ(Names(cache / "kuvo"), std::vector<std::string>{"fftw-wisdom"});
  EXPECT_EQ(ReadText(wisdom).rfind("(fftw-3", 0), 0u) << ReadText(wisdom);
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(wisdom.c_str(), &before), 0);
  // The next run plans from it and writes nothing; without XDG_CACHE_HOME, the home's.
  EXPECT_EQ(Psd("XDG_CACHE_HOME='" + cache.string() + "'"), estimated_);
  ASSERT_EQ(::stat(wisdom.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  const fs::path home = dir_ / "home";
  EXPECT_EQ(Psd("env -u XDG_CACHE_HOME HOME='" + home.string() + "'"), estimated_);
  EXPECT_TRUE(fs::is_regular_file(home / ".cache" / "kuvo" / "fftw-wisdom"));
}

TEST_F(FftWisdomTest, ABadOrUnreadableFileIsNoFailure) {
  struct Case {
    const char* Name;
    void (*Make)(const fs::path& wisdom);
    bool Replaced;  // by wisdom measured anew
  } const cases[] = {
      {"garbage", [](const fs::path& w) { std::ofstream(w) << "(fftw-3.3 not wisdom at all"; },
       true},
      {"a folder", [](const fs::path& w) { fs::create_directories(w / "inside"); }, false},
      {"a named pipe", [](const fs::path& w) { ASSERT_EQ(::mkfifo(w.c_str(), 0600), 0); }, true},
  };
  for (const Case& c : cases) {
    const fs::path cache = dir_ / (std::string("bad-") + c.Name);
    const fs::path wisdom = cache / "kuvo" / "fftw-wisdom";
    fs::create_directories(wisdom.parent_path());
    c.Make(wisdom);
    EXPECT_EQ(Psd("XDG_CACHE_HOME='" + cache.string() + "'"), estimated_) << c.Name;
    EXPECT_EQ(Names(wisdom.parent_path()), std::vector<std::string>{"fftw-wisdom"}) << c.Name;
    EXPECT_EQ(fs::is_regular_file(wisdom) && ReadText(wisdom).rfind("(fftw-3", 0) == 0, c.Replaced)
        << c.Name;
  }
}

}  // namespace
}  // namespace kuvo::quality
