// The Debian package as a user gets it: installed into a scratch root with dpkg, run from the
// installed layout and removed again; checked by lintian; its desktop entries, manual pages and
// shell completion against the programs they describe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/common/shell_command.h"

namespace {

namespace fs = std::filesystem;

// The path comes from a macro set by the build, so the tests look at one given package file.
const std::string kPackage = KUVO_PACKAGE_FILE;
// This list is used in two ways: as the exact contents of usr/bin, and, with kuvo left out, as the
// windows that need a desktop entry. A program added to the package has to be added here too.
const std::string kPrograms[] = {"QuorMonitor", "QuorPlotter", "Quor_SetUp", "QuorCopy_F", "kuvo"};

// Status starts at -1, so a Result nobody filled in doesn't pass for exit code 0.
struct Result {
  int Status = -1;
  std::string Output;  // stdout and stderr together
};

// The redirection is appended to the text, so in a chain such as "cd X && kuvo setup" it covers
// only the last command.
Result Shell(const std::string& command) {
  const auto r = ::kuvo::testing::RunShell(command + " 2>&1");
  return {r.Status, r.Out};
}

// The single quotes stop the shell from splitting a path at spaces or expanding a $ in it.
std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// A file that can't be opened gives an empty string, so the searches in the callers fail rather
// than this function.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every distinct match of the first group of pattern in text, in order.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  // With multiline, ^ matches at the start of each line and not just of the text; Commands relies
  // on that. The expression needs a name of its own because the iterators keep pointing to it.
  const std::regex re(pattern, std::regex::multiline);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    // A linear search instead of a set keeps the order of first appearance.
    if (std::find(found.begin(), found.end(), (*it)[1].str()) == found.end()) {
      found.push_back((*it)[1]);
    }
  }
  return found;
}

// The commands that "kuvo --help" lists.
std::vector<std::string> Commands(const std::string& kuvo) {
  // Exactly two spaces, a lowercase name and a space: "  setup  ..." gives "setup", while "
  // --version" and lines indented deeper give nothing.
  return Matches(Shell(Quoted(kuvo) + " --help").Output, R"(^  ([a-z][a-z0-9-]*) )");
}

// Owns one fresh folder for its lifetime. Copying is deleted because two owners would remove the
// same folder.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the unique name over the six X in place, so it needs a writable string, and
    // path_ takes its copy from that buffer.
    std::string pattern = (fs::temp_directory_path() / "kuvo-package-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    // The error_code overload keeps remove_all from throwing out of the destructor; a folder that
    // can't be removed doesn't fail the test.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The package's files unpacked into a scratch folder.
class UnpackedPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Option -x only extracts the files: no maintainer scripts run and no dpkg database is needed,
    // unlike the install test.
    const Result unpacked = Shell("dpkg-deb -x " + Quoted(kPackage) + " " + Quoted(root.Path()));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a half
    // unpacked tree.
    ASSERT_EQ(unpacked.Status, 0) << unpacked.Output;
  }
  fs::path Usr() const { return root.Path() / "usr"; }
  ScratchDir root;
};

TEST(PackageTest, InstallsRunsFromItsLayoutAndRemovesCleanly) {
  // The libraries the programs link are named by the generated dependencies, the pictures'
  // font by the package.
  const Result depends = Shell("dpkg-deb -f " + Quoted(kPackage) + " Depends");
  // The names are searched as substrings, so a version condition after one, as in "libc6 (>=
  // ...)", doesn't matter.
  for (const char* library : {"libc6", "libqt6widgets6", "libqt6serialport6", "qt6-qpa-plugins",
                              "libcairo2", "libpangocairo-1.0-0", "fonts-dejavu-core"}) {
    EXPECT_NE(depends.Output.find(library), std::string::npos) << depends.Output;
  }

  ScratchDir root;
  // dpkg expects its database under the root it is given. The empty status file means that nothing
  // is installed there yet.
  fs::create_directories(root.Path() / "var/lib/dpkg/info");
  fs::create_directories(root.Path() / "var/lib/dpkg/updates");
  std::ofstream(root.Path() / "var/lib/dpkg/status");
  // Nothing the package depends on is registered in the scratch root, so --force-depends turns
  // those errors into warnings. The other option is added only when the tests don't run as root.
  const std::string dpkg = "dpkg --root=" + Quoted(root.Path()) +
                           (::geteuid() == 0 ? "" : " --force-not-root") + " --force-depends";
  const Result installed = Shell(dpkg + " -i " + Quoted(kPackage));
  ASSERT_EQ(installed.Status, 0) << installed.Output;

  const fs::path kuvo = root.Path() / "usr/bin/kuvo";
  const Result version = Shell(Quoted(kuvo) + " --version");
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Output, "kuvo " KUVO_VERSION "\n");

  // A new set-up in an empty folder takes the installed template, and comes out exactly as the
  // built program makes it from the shipped one.
  ScratchDir installedWork, builtWork;
  // Only the built program gets a template beside it; installedWork stays empty, so the installed
  // program has to find the packaged one.
  fs::copy_file(fs::path(KUVO_SOURCE_DIR) / "dist/config.300", builtWork.Path() / "config.300");
  const std::string newSetUp = " setup --new --rate 200 --json";
  const Result fromPackage =
      Shell("cd " + Quoted(installedWork.Path()) + " && " + Quoted(kuvo) + newSetUp);
  const Result fromBuild =
      Shell("cd " + Quoted(builtWork.Path()) + " && '" KUVO_CLI_PATH "'" + newSetUp);
  EXPECT_EQ(fromPackage.Status, 0) << fromPackage.Output;
  EXPECT_EQ(fromBuild.Status, 0) << fromBuild.Output;
  EXPECT_EQ(fromPackage.Output, fromBuild.Output);

  // Option -r removes without purging, so a configuration file that dpkg keeps would show up in
  // the list below.
  const Result removed = Shell(dpkg + " -r kuvo");
  ASSERT_EQ(removed.Status, 0) << removed.Output;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root.Path())) {
    const std::string path = fs::relative(entry.path(), root.Path()).string();
    // rfind with position 0 tests for a prefix, so the database is skipped with everything in it.
    // An empty folder left behind, such as "usr", still counts.
    if (path != "var" && path != "var/lib" && path.rfind("var/lib/dpkg", 0) != 0) {
      left.push_back(path);
    }
  }
  // front() is evaluated only when the expectation fails, that is, when the list has an element.
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST(PackageTest, LintianFindsNoErrors) {
  // Warnings don't change the exit code here, only errors do.
  const Result lintian = Shell("lintian --fail-on error " + Quoted(kPackage));
  EXPECT_EQ(lintian.Status, 0) << lintian.Output;
  EXPECT_EQ(lintian.Output.find("\nE: "), std::string::npos) << lintian.Output;
}

TEST_F(UnpackedPackage, EachWindowHasAValidDesktopEntryWithItsIcon) {
  for (const std::string& program : kPrograms) {
    if (program == "kuvo") continue;
    const fs::path entry = Usr() / "share/applications" / (program + ".desktop");
    const Result valid = Shell("desktop-file-validate " + Quoted(entry));
    EXPECT_EQ(valid.Status, 0) << program;
    // Demanding no output also catches warnings that leave the exit code at 0.
    EXPECT_EQ(valid.Output, "") << program;
    const std::string text = ReadText(entry);
    // The newlines on both sides demand the whole line, so an Exec with arguments would fail.
    EXPECT_NE(text.find("\nExec=" + program + "\n"), std::string::npos) << program;
    EXPECT_NE(text.find("\nIcon=" + program + "\n"), std::string::npos) << program;
    for (const char* size : {"scalable", "16x16", "48x48", "256x256"}) {
      const std::string icon = program + (std::string(size) == "scalable" ? ".svg" : ".png");
      EXPECT_TRUE(fs::exists(Usr() / "share/icons/hicolor" / size / "apps" / icon)) << icon;
    }
  }
}

TEST_F(UnpackedPackage, EveryProgramAndCommandHasItsManualPage) {
  std::set<std::string> installed;
  for (const auto& entry : fs::directory_iterator(Usr() / "bin")) {
    installed.insert(entry.path().filename().string());
  }
  // Comparing sets catches both a missing program and an unexpected one.
  EXPECT_EQ(installed, std::set<std::string>(std::begin(kPrograms), std::end(kPrograms)));
  for (const std::string& program : installed) {
    EXPECT_TRUE(fs::exists(Usr() / "share/man/man1" / (program + ".1.gz"))) << program;
  }
  for (const std::string& command : Commands(KUVO_CLI_PATH)) {
    EXPECT_TRUE(fs::exists(Usr() / "share/man/man1" / ("kuvo-" + command + ".1.gz"))) << command;
  }
}

// The pages are written by hand: each must name every option its command's --help lists.
TEST(ManualTest, EveryOptionOfEveryCommandIsDescribed) {
  const fs::path pages = fs::path(KUVO_SOURCE_DIR) / "dist/man";
  const std::string overview = ReadText(pages / "kuvo.1.scd");
  const std::vector<std::string> commands = Commands(KUVO_CLI_PATH);
  ASSERT_FALSE(commands.empty());
  for (const std::string& command : commands) {
    EXPECT_NE(overview.find("*" + command + "*"), std::string::npos) << command;
    const fs::path page = pages / ("kuvo-" + command + ".1.scd");
    // A missing page ends the whole test here, since the checks below need its text.
    ASSERT_TRUE(fs::exists(page)) << "no manual page for kuvo " << command << ": add " << page;
    const std::string text = ReadText(page);
    const std::string help = Shell("'" KUVO_CLI_PATH "' " + command + " --help").Output;
    for (const std::string& option : Matches(help, "(--[a-z0-9][a-z0-9-]*)")) {
      // The option must stand alone between asterisks: "*--rate*" counts, "*--rate HZ*" doesn't.
      EXPECT_NE(text.find("*" + option + "*"), std::string::npos)
          << "kuvo " << command << " " << option << " is not in " << page;
    }
  }
}

TEST_F(UnpackedPackage, BashCompletionOffersCommandsOptionsAndFiles) {
  const char* const kCompletionLibrary = "/usr/share/bash-completion/bash_completion";
  ASSERT_TRUE(fs::exists(kCompletionLibrary)) << "install bash-completion (scripts/deps.sh)";
  ScratchDir work;
  // The only file in the folder at first, so "cap" has a single completion.
  std::ofstream(work.Path() / "capture.bin");
  // complete WORD... prints what the shell would offer for the last word.
  const std::string script =
      std::string("source ") + kCompletionLibrary + "\n" + "source " +
      Quoted(Usr() / "share/bash-completion/completions/kuvo") + "\n" +
      "PATH=" + Quoted(Usr() / "bin") + ":$PATH\n" + "cd " + Quoted(work.Path()) + "\n" +
      "complete_words() {\n"
      "  COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
      "  COMPREPLY=(); _kuvo kuvo \"${COMP_WORDS[-1]}\" \"${COMP_WORDS[-2]}\"\n"
      "  echo \"${COMPREPLY[*]}\"\n"
      "}\n"
      "complete_words kuvo se\n"
      "complete_words kuvo --v\n"
      "complete_words kuvo setup --ra\n"
      "complete_words kuvo copy --one\n"
      "complete_words kuvo decode cap\n"
      "complete_words kuvo decode --plotter cap\n"
      "complete_words kuvo info cap\n"
      "complete_words kuvo mseed --sds out cap\n"
      "complete_words kuvo stationxml cap\n"
      "complete_words kuvo stationxml --network cap\n";
  // The temporary stream is closed at the end of the statement, so the script is complete before
  // bash reads it.
  std::ofstream(work.Path() / "complete.sh") << script;
  const Result offered = Shell("bash " + Quoted(work.Path() / "complete.sh"));
  // Files after every command that reads recordings, not as the value of another option.
  EXPECT_EQ(offered.Output,
            "setup\n--version\n--rate\n--one-copy\ncapture.bin\ncapture.bin\ncapture.bin\n"
            "capture.bin\ncapture.bin\n\n");
}

}  // namespace
