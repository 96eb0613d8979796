// kuvo setup end to end: the built command run in a scratch directory, its output, its files
// and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/common/shell_command.h"
#include "tests/setup/setup_test_util.h"

namespace kuvo::setup {
namespace {

using testing::DistFile;
using testing::ReadBytes;
using testing::ScratchDir;

// Runs the built command through the shell in a scratch directory and checks what a user would
// see: exit status, printed text and the files left behind. RunSetup merges both output streams
// into one Result, and the fixture supplies the config.300 that --new starts from. Later runs in
// the same test see the files of earlier ones, which is how a saved set-up is opened again. Where
// exact bytes matter, the saved files are compared whole.
struct Result {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// The command changes into the scratch directory first, so plain file names in the arguments and
// the saved files belong there. The arguments reach the shell as they are; a value with a space
// must bring its own quotes.
Result RunSetup(const ScratchDir& dir, const std::string& args) {
  const std::string command =
      "cd '" + dir.Path().string() + "' && '" KUVO_CLI_PATH "' setup " + args + " 2>&1";
  const auto r = ::kuvo::testing::RunShell(command);
  return {r.Status, r.Out};
}

class CliTest : public ::testing::Test {
 protected:
  // Put in place before each test; a test that needs another template writes over it.
  void SetUp() override { dir.Put("config.300", DistFile("config.300")); }
  ScratchDir dir;
};

TEST_F(CliTest, NewSetUpIsSavedAndReportedAsJson) {
  const Result r = RunSetup(dir, "--new --project 'Site 1' --save --json");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "{\"project\":\"Site1\",\"capacity\":\"42\",\"battery_life\":\"14.8\","
            "\"card_capacity\":\"141\",\"battery_note\":\"  Battery self-discharge neglected  \","
            "\"warnings\":[],\"status\":\"  config.txt saved;  copy it to the Card  \","
            "\"saved\":[\"Site1.hea\",\"config.txt\"]}\n");
  std::string expected = ReadBytes(DistFile("config.300"));
  // 13 is the length of E_NAME=NONAME. Everything else in the template must come through
  // unchanged, and the project name is stored without its space.
  expected.replace(expected.find("E_NAME=NONAME"), 13, "E_NAME=Site1");
  EXPECT_EQ(ReadBytes(dir / "Site1.hea"), expected);
  EXPECT_EQ(ReadBytes(dir / "config.txt"), expected);
}

TEST_F(CliTest, SettingsApplyInOrderLikeTheWindow) {
  // The order matters: --battery-ah is refused unless a --battery stands before it.
  const Result r = RunSetup(dir,
                            "--new --rate 800 --gps-interval 42 --battery 12v --battery-ah 60 "
                            "--add-load-mw 500 --channels 1 --one-channel-recorder --json");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\"capacity\":\"594\""), std::string::npos) << r.output;
  // A warning leaves the exit status at 0; it is only reported in the output.
  EXPECT_NE(r.output.find("exceeds one Sample;  Reduce GPS Interval to 20 min "),
            std::string::npos);
  EXPECT_NE(r.output.find("Insert Project Name"), std::string::npos);  // no name confirmed
  EXPECT_FALSE(std::filesystem::exists(dir / "config.txt"));

  // Latitude is padded to two digits and longitude to three, each with its sign: -5,7 becomes
  // -05+007.
  const Result opened = RunSetup(dir, "--new --project Pos --start-pos -5,7 --save");
  ASSERT_EQ(opened.status, 0) << opened.output;
  EXPECT_NE(ReadBytes(dir / "Pos.hea").find("\r\nGPS_PO=>SIP-05+007+0000\r\n"), std::string::npos);
  // Switching the position off keeps its value and puts a star before the line, so it can be
  // switched on again later.
  const Result again = RunSetup(dir, "--open Pos.hea --apply-start-pos off --save");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(ReadBytes(dir / "config.txt").find("\r\n*GPS_PO=>SIP-05+007+0000\r\n"),
            std::string::npos);
}

TEST_F(CliTest, ValuesTheFormCannotShowAreNamedAndSavedAsShown) {
  testing::WriteBytes(dir / "config.300", "CH_NUM=99\r\nP_AMPL=-7\r\nS_RATE=100000\r\n");
  const Result r = RunSetup(dir, "--new --project Odd --save");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("kuvo setup: The form cannot show some values of \"config.300\".\n"
                          "They are shown, and will be saved, as follows:\n"
                          "line 1:  CH_NUM=99  ->  CH_NUM=3\n"
                          "line 2:  P_AMPL=-7  ->  P_AMPL=16\n"
                          "line 3:  S_RATE=100000  ->  S_RATE=100\n"),
            std::string::npos)
      << r.output;
  // The template here has only three lines, and only those are written: no E_NAME line is added
  // for the project name.
  EXPECT_EQ(ReadBytes(dir / "config.txt"), "CH_NUM=3\r\nP_AMPL=16\r\nS_RATE=100\r\n");
}

TEST_F(CliTest, ErrorsGiveAMessageAndANonZeroStatus) {
  // A directory with the name of the file to be saved makes the write fail, which the last case
  // relies on.
  std::filesystem::create_directory(dir / "config.txt");
  testing::WriteBytes(dir / "Empty.hea", "");
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  // Status 2 stands for arguments that are wrong or in the wrong order, status 1 for files that
  // cannot be found, used or written. In the first case --rate fails only because no set-up has
  // been started before it.
  const Case cases[] = {
      {"--rate 50", 2, "give --new or --open first"},
      {"--new --battery-ah 40", 2, "give --battery 6v, 9v, 12v or gel first"},
      {"--new --gps conti --gps-interval 10", 2, "only with cycled GPS"},
      {"--new --rate 300", 2, "--rate takes one of"},
      {"--new --temperature 7", 2, "steps of 5"},
      {"--new --save", 2, "give --project NAME first"},
      {"--new --project '-- --'", 2, "needs letters or digits"},
      {"--new --wobble", 2, "unknown option"},
      {"--open Nowhere.hea", 1, "SetUp file \"Nowhere.hea\" missed"},
      {"--open Empty.hea --save", 1, "File \"Empty.hea\" is not a set-up file"},
      {"--new --project Blocked --save", 1, "not saved: config.txt"},
  };
  for (const Case& c : cases) {
    const Result r = RunSetup(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
}

}  // namespace
}  // namespace kuvo::setup
