// kuvo sim and kuvo decode as a user runs them: a long capture, faults, usage errors, and a
// simulated recorder that comes back on its link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/common/shell_command.h"

namespace {

namespace fs = std::filesystem;
const std::string kKuvo = std::string(KUVO_BINARY_DIR) + "/cli/kuvo";

struct Result {
  int Status;
  std::string Out;
};

// Runs kuvo with the arguments in dir (or in cwd); stdout is kept, stderr goes to dir/stderr.txt.
Result Kuvo(const fs::path& dir, const std::string& args, const fs::path& cwd = {}) {
  // The shell splits args into words, so a path with blanks inside them needs its own quotes. The
  // folders are put in single quotes and must not contain one. stderr goes to dir even when cwd is
  // elsewhere, which lets a run start in a folder that cannot be written to.
  const std::string command = "cd '" + (cwd.empty() ? dir : cwd).string() + "' && '" + kKuvo +
                              "' " + args + " 2>'" + (dir / "stderr.txt").string() + "'";
  const auto r = ::kuvo::testing::RunShell(command);
  return {r.Status, r.Out};
}

// Binary mode keeps the \r\n line ends that the tests count. A file that cannot be opened reads as
// an empty string, not as an error.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Matches only a whole number written as "key": 12, with one blank after the colon; null or quoted
// text does not match. A missing key fails the test without stopping it and gives -1. The key goes
// into the pattern unescaped.
int64_t JsonInt(const std::string& json, const std::string& key) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(json, m, std::regex("\"" + key + "\": (-?[0-9]+)"))) << key;
  return m.empty() ? -1 : std::stoll(m[1]);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test works in a folder named after itself, so tests do not see each other's captures,
// recordings or config.txt. The folder is emptied before a test and not after it, so its files
// stay behind for a look at a failure.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) /
          ("cli." + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  fs::path dir;
};

TEST_F(CliTest, AnHourOfTheLargestStream) {
  ASSERT_EQ(Kuvo(dir, "sim --seconds 3600 --rate 800 --channels 3 --out hour.bin").Status, 0);
  const Result r =
      Kuvo(dir, "decode hour.bin --rate 800 --save-errors --save-shift --no-ext-header --json");
  ASSERT_EQ(r.Status, 0) << Read(dir / "stderr.txt");
  EXPECT_EQ(JsonInt(r.Out, "good_blocks"), 3600 * 800 - 1);  // the last block waits for a lead byte
  EXPECT_EQ(JsonInt(r.Out, "bad_blocks"), 0);
  EXPECT_EQ(JsonInt(r.Out, "sps_errors"), 0);
  // The stream begins with a second mark: the run's first mark counts no block before it.
  EXPECT_EQ(JsonInt(r.Out, "sec_errors"), 1);
  EXPECT_NE(r.Out.find("\"gps_clock\": \"12:59:59\""), std::string::npos);
  EXPECT_NE(r.Out.find("\"data_file\": null"), std::string::npos);
  const std::string errors = Read(dir / "error.csv");
  // The single sec error counted above must be the only row of the file. Comparing inside
  // EXPECT_TRUE limits a failure's printout to the first 300 characters.
  EXPECT_TRUE(errors == ":: ; 1; sec\r\n") << errors.substr(0, 300);
  const std::string shifts = Read(dir / "shift.csv");
  EXPECT_EQ(Count(shifts, "; shift\r\n"), 3600u);
  // As many line ends as shift rows: one row for each of the 3600 seconds and nothing else, so no
  // sps row either.
  EXPECT_EQ(Count(shifts, "\r\n"), 3600u);
}

TEST_F(CliTest, FaultsAreCountedListedAndRecorded) {
  ASSERT_EQ(Kuvo(dir,
                 "sim --seconds 600 --lost-bytes 0.001 --extra-bytes 0.001 --short-blocks 0.001 "
                 "--missing-seconds 0.01 --no-tm 0.02 --seed 5 --out faults.bin")
                .Status,
            0);
  const Result r = Kuvo(dir,
                        "decode faults.bin --save-stream --save-errors --save-shift --start-clock "
                        "2026-12-14T09:08:07 --json");
  ASSERT_EQ(r.Status, 0);
  const std::string errors = Read(dir / "error.csv"), shifts = Read(dir / "shift.csv");
  EXPECT_GT(JsonInt(r.Out, "bad_blocks"), 0);
  // Each counter of the JSON result must equal the number of rows of its kind, told apart by how
  // the row ends. An sps error is listed in both files, hence the two checks against the same
  // counter.
  EXPECT_EQ(Count(errors, " Bytes\r\n"), static_cast<size_t>(JsonInt(r.Out, "bad_blocks")));
  EXPECT_EQ(Count(errors, "; sec\r\n"), static_cast<size_t>(JsonInt(r.Out, "sec_errors")));
  EXPECT_EQ(Count(shifts, "; sps\r\n"), static_cast<size_t>(JsonInt(r.Out, "sps_errors")));
  EXPECT_EQ(Count(errors, "; sps\r\n"), static_cast<size_t>(JsonInt(r.Out, "sps_errors")));
  EXPECT_GT(Count(errors, "GPS Block error\r\n"), 0u);
  // The name follows the time in the stream, month 12, day 15, 12:00, and not the --start-clock
  // given above, which is the 14th at 09:08.
  EXPECT_NE(r.Out.find("\"data_file\": \"12151200.000\""), std::string::npos);
  const std::string capture = Read(dir / "faults.bin"), file = Read(dir / "12151200.000");
  // Something must stand before the captured bytes. The check also keeps the unsigned subtraction
  // below from wrapping round, so it has to be an ASSERT.
  ASSERT_GT(file.size(), capture.size() + 57);
  // The capture must be in the recording byte for byte, faults included, and end 57 bytes before
  // the end of the file. With a capture of 1000 bytes in a file of 1200, the comparison starts at
  // byte 143.
  EXPECT_TRUE(file.compare(file.size() - capture.size() - 57, capture.size(), capture) == 0);
}

TEST_F(CliTest, SameOptionsAndRandomSeedGiveTheSameBytes) {
  for (const char* out : {"a.bin", "b.bin", "c.bin"}) {
    const std::string seed = std::string(out) == "c.bin" ? "2" : "1";
    ASSERT_EQ(Kuvo(dir, "sim --seconds 20 --signal noise --lost-bytes 0.01 --seed " + seed +
                            " --out " + out)
                  .Status,
              0);
  }
  EXPECT_EQ(Read(dir / "a.bin"), Read(dir / "b.bin"));
  // Without this check a simulator that ignored --seed would pass as well.
  EXPECT_NE(Read(dir / "a.bin"), Read(dir / "c.bin"));
}

TEST_F(CliTest, BadOptionsAndUnreadableCaptures) {
  for (const char* args :
       {"decode", "decode missing.bin", "decode x.bin --rate 123", "decode x.bin --bogus",
        "decode x.bin --save-lists", "decode x.bin --plotter --save-shift",
        "decode x.bin --start-clock yesterday", "sim --channels 2x",
        "sim --out x.bin --link recorder", "frobnicate"}) {
    // Status 2 covers wrong usage and a capture that cannot be read; a run that fails later gives
    // 1, as the recording and link tests below expect.
    EXPECT_EQ(Kuvo(dir, args).Status, 2) << args;
    const std::string err = Read(dir / "stderr.txt");
    EXPECT_FALSE(err.empty()) << args;
    if (std::string(args) != "frobnicate") {
      // Each run overwrites stderr.txt, so the count is for this command alone. One line end means
      // one message; the unknown subcommand is exempt and may print more.
      EXPECT_EQ(Count(err, "\n"), 1u) << args << ": " << err;
    }
  }
  // A range reads as the numbers a user would type.
  EXPECT_EQ(Kuvo(dir, "sim --speed 0").Status, 2);
  EXPECT_EQ(Read(dir / "stderr.txt"),
            "kuvo sim: --speed takes a number from 0.01 to 1000, not '0'\n");
}

// The value ends at the first quote and escapes are not undone, so this suits only texts without
// quotes or backslashes.
std::string JsonText(const std::string& json, const std::string& key) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(json, m, std::regex("\"" + key + "\": \"([^\"]*)\""))) << key;
  return m.empty() ? "" : m[1].str();
}

TEST_F(CliTest, RecordingThatCannotBeMadeIsAFailure) {
  // /proc refuses new files even to root, where a folder with its write permission removed would
  // not.
  if (!fs::is_directory("/proc/self")) GTEST_SKIP() << "needs a folder nobody can write to";
  ASSERT_EQ(Kuvo(dir, "sim --seconds 3 --out capture.bin").Status, 0);
  // The recording goes to the working folder, here /proc, so the capture has to be named by its
  // full path.
  const Result r = Kuvo(
      dir, "decode '" + (dir / "capture.bin").string() + "' --save-stream --no-ext-header --json",
      "/proc");
  EXPECT_EQ(r.Status, 1);
  const std::string err = Read(dir / "stderr.txt");
  EXPECT_EQ(err.rfind("kuvo decode: Not recorded: Creating streamdat.bin: ", 0), 0u) << err;
  EXPECT_EQ(Count(err, "\n"), 1u) << err;
  EXPECT_NE(r.Out.find("\"data_file\": null"), std::string::npos);
  // "kuvo decode: " is 13 characters and the line end one more, hence 13 and size - 14. What
  // remains is the status text, which has a blank in front.
  EXPECT_EQ(JsonText(r.Out, "status"), " " + err.substr(13, err.size() - 14));
  // 3 seconds of 100 blocks less the last one: decoding goes on to the end although nothing is
  // recorded.
  EXPECT_EQ(JsonInt(r.Out, "good_blocks"), 299);
}

TEST_F(CliTest, RefusedConfigIsReported) {
  ASSERT_EQ(Kuvo(dir, "sim --seconds 2 --out capture.bin").Status, 0);
  const std::string refused = "Ext. Header File invalid; Screen Params loaded";
  // The literal is split after \x7F because the E that follows is a hex digit and would be read as
  // part of the escape. The length is passed because the text holds zero bytes, at the first of
  // which a plain C string would end.
  const std::string binary(
      "\x7F"
      "ELF\x02\x01\x01\0\0S_RATE=200\n",
      19);
  for (const std::string& config : {std::string("CH_NUM=99\r\n"), std::string("S_RATE=0\r\n"),
                                    binary, std::string("directory")}) {
    // The last round may have left a file or a folder under this name, and remove_all clears
    // either.
    fs::remove_all(dir / "config.txt");
    if (config == "directory") {
      fs::create_directory(dir / "config.txt");
    } else {
      std::ofstream(dir / "config.txt", std::ios::binary) << config;
    }
    const Result r = Kuvo(dir, "decode capture.bin --json");
    EXPECT_EQ(r.Status, 0) << config;  // the run went on with the screen's settings
    EXPECT_EQ(Read(dir / "stderr.txt"), "kuvo decode: " + refused + "\n") << config;
    EXPECT_EQ(JsonText(r.Out, "status"), " " + refused + " ") << config;
    // Still 100: neither the 0 of one config nor the 200 inside the binary one was taken over.
    EXPECT_EQ(JsonInt(r.Out, "sample_rate"), 100);
  }
}

TEST_F(CliTest, RecordingOfAConfigWithAnyBytesReplaysAtItsRate) {
  // A config with a degree sign and more lines than a header block holds: its recording's
  // header still tells a replay the rate.
  ASSERT_EQ(Kuvo(dir, "sim --seconds 12 --rate 200 --channels 1 --out capture.bin").Status, 0);
  // The escape ends at N, which is no hex digit, so \xB0 is a single byte outside ASCII.
  std::string config = "GPS_PO=47\xB0N\r\n";
  // The rate and channel count come after these 60 lines, so they reach the recording's header
  // only if the repeats do not use up its room.
  for (int i = 0; i < 60; ++i) config += "P_AMPL=4\r\n";
  std::ofstream(dir / "config.txt", std::ios::binary) << config << "S_RATE=200\r\nCH_NUM=1\r\n";
  const Result r = Kuvo(dir, "decode capture.bin --save-stream --json");
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(Read(dir / "stderr.txt"),
            "kuvo decode: Ext. Header loaded; left out of the file header: GPS_PO (non-ASCII), "
            "P_AMPL (repeated)\n");
  const std::string recording = JsonText(r.Out, "data_file");
  ASSERT_EQ(recording, "12151200.000");
  fs::create_directory(dir / "replay");
  // The replay gets neither the rate nor the channel count as an option, and --no-ext-header rules
  // out a config, so the values checked below have to come from the recording. The gain of 4 is
  // the P_AMPL value.
  const Result replay = Kuvo(dir / "replay", "decode ../" + recording + " --no-ext-header --json");
  EXPECT_EQ(replay.Status, 0);
  EXPECT_EQ(JsonInt(replay.Out, "sample_rate"), 200);
  EXPECT_EQ(JsonInt(replay.Out, "channel_count"), 1);
  EXPECT_EQ(JsonInt(replay.Out, "gain"), 4);
  EXPECT_EQ(JsonInt(replay.Out, "bad_blocks"), 0);
}

// A simulator on a pseudo-terminal, running until it is stopped.
class PtySimulator {
 public:
  PtySimulator(const fs::path& dir, const std::vector<std::string>& options) {
    std::vector<std::string> args{kKuvo, "sim", "--pty"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete before this loop; adding to
    // it later could move them.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string err = (dir / "sim.stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(posix_spawn(&pid_, kKuvo.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // From here fclose in the destructor closes the read end. The parent's copy of the write end
    // has to be closed first, or Line() would wait for ever on a simulator that ended without
    // printing.
    out_ = fdopen(out[0], "r");
  }
  ~PtySimulator() {
    // When a failed ASSERT leaves the test early, this keeps the simulator from running on.
    if (pid_ > 0) Stop(SIGKILL);
    std::fclose(out_);
  }
  // The first line: the terminal's path.
  std::string Line() {
    char line[256] = {};
    if (!std::fgets(line, sizeof line, out_)) return "";
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Waits until the process has ended. The result is its exit code, or -1 if the signal killed it,
  // so a 0 after SIGTERM means that the simulator caught the signal and finished in order.
  int Stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The number may be given to another process once waited for; -1 keeps the destructor from
    // signalling it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

TEST_F(CliTest, ASimulatorStartedAgainOnItsLinkIsTheRecorderComingBack) {
  const fs::path link = dir / "recorder";
  fs::create_symlink("/dev/pts/999999", link);  // left by a simulator that was killed
  PtySimulator first(dir, {"--link", link.string()});
  // Line() blocks until the simulator has printed its path, which is what the test waits on before
  // it looks at the link.
  const std::string firstPath = first.Line();
  ASSERT_EQ(firstPath.rfind("/dev/", 0), 0u) << firstPath;
  EXPECT_EQ(fs::read_symlink(link), firstPath);

  // The first simulator still runs and holds its terminal, so the second must get another one and
  // take over the link.
  PtySimulator second(dir, {"--link", link.string(), "--start", "2026-12-15T12:05:00"});
  const std::string secondPath = second.Line();
  ASSERT_NE(secondPath, firstPath);
  EXPECT_EQ(fs::read_symlink(link), secondPath);
  // The first one ending leaves the name to the second; the second takes it away.
  EXPECT_EQ(first.Stop(SIGTERM), 0);
  EXPECT_EQ(fs::read_symlink(link), secondPath);
  EXPECT_EQ(second.Stop(SIGTERM), 0);
  // symlink_status looks at the link itself. Following it would report a link left pointing at a
  // closed terminal as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

  // A file that is not a link is never replaced.
  std::ofstream(dir / "notes.txt") << "field notes";
  EXPECT_EQ(Kuvo(dir, "sim --pty --seconds 1 --link notes.txt").Status, 1);
  EXPECT_EQ(Read(dir / "stderr.txt"),
            "kuvo sim: cannot make the link notes.txt: something other than a link has that "
            "name\n");
  EXPECT_EQ(Read(dir / "notes.txt"), "field notes");
}

}  // namespace
