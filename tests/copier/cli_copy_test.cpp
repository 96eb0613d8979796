// kuvo copy and kuvo verify: the copier's operations from the command line, with status texts,
// the report, progress lines and exit codes; re-checking a copy against its manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "copier/copy_check.h"
#include "platform/format/process_runner.h"
#include "tests/copier/fakes.h"

namespace kuvo::copier::testing {
namespace {

// Runs kuvo with args: its standard output in *output, its error stream in *errors.
int Kuvo(const std::vector<std::string>& args, std::string* output, std::string* errors = nullptr) {
  TempDir temp;
  const std::string errorFile = temp / "stderr";
  std::vector<std::string> all{"-c", "exec \"$@\" 2>\"$0\"", errorFile,
                               std::string(KUVO_BINARY_DIR) + "/cli/kuvo"};
  all.insert(all.end(), args.begin(), args.end());
  int status = platform::RunToEnd("/bin/sh", all, output);
  if (errors) *errors = ReadFile(errorFile);
  return status;
}

int KuvoCopy(std::vector<std::string> args, std::string* output, std::string* errors = nullptr) {
  args.insert(args.begin(), "copy");
  return Kuvo(args, output, errors);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string OnlyManifest(const std::string& dir) {
  std::vector<std::string> manifests = FindManifests(dir);
  return manifests.size() == 1 ? fs::path(manifests[0]).filename().string() : std::string();
}

TEST(KuvoCopyTest, CopiesWithStatusTextsTheReportAndExitCodes) {
  TempDir t;
  WriteFile(t / "card/131028/a.bin", "a");
  WriteFile(t / "card/131029/b.bin", "b");
  WriteFile(t / "card/K_log.txt", "log");
  WriteFile(t / "home/Config.txt", "new");
  fs::create_directories(t / "usb1");
  fs::create_directories(t / "usb2");
  std::string output, errors;
  EXPECT_EQ(KuvoCopy({"--card", t / "card", "--first", t / "usb1", "--second", t / "usb2", "--last",
                      "--load-config", "--home", t / "home"},
                     &output, &errors),
            0);
  const std::string manifest = OnlyManifest(t / "usb2");
  ASSERT_FALSE(manifest.empty());
  const std::string base = manifest.substr(0, manifest.size() - 7);
  EXPECT_EQ(Tree(t / "usb2"),
            (std::vector<std::string>{"131029/", "131029/b.bin", manifest, base + "_report.png",
                                      base + "_report.txt", "K_log.txt"}));
  // The status texts as they change, then the report.
  const std::string status = "    Copying ...   \n   Copy Done       " + manifest +
                             "\n   Copy Done       " + manifest + "    New Config applied\n\n";
  EXPECT_EQ(output.substr(0, status.size()), status) << output;
  std::string report = ReadFile(t / ("usb1/" + base + "_report.txt"));
  for (size_t pos = 0; (pos = report.find("\r\n", pos)) != std::string::npos;) report.erase(pos, 1);
  EXPECT_EQ(output.substr(status.size()), report);
  // Not on a terminal: a plain line for each step.
  EXPECT_TRUE(Has(errors, "  131029 -> " + t / "usb1" + ", " + t / "usb2" + "\n")) << errors;
  EXPECT_FALSE(Has(errors, "\r")) << errors;
  EXPECT_EQ(ReadFile(t / "card/Config.txt"), "new");

  // The upload fails without a Config.txt at home: exit 1.
  EXPECT_EQ(KuvoCopy({"--card", t / "card", "--first", t / "usb1", "--one-copy", "--all",
                      "--load-config", "--home", t / "usb2"},
                     &output),
            1);
  EXPECT_TRUE(fs::exists(t / "usb1/131028/a.bin"));
}

TEST(KuvoCopyTest, UsageErrors) {
  TempDir t;
  WriteFile(t / "card/131029/a.bin", "a");
  WriteFile(t / "card/K_log.txt", "log");
  fs::create_directories(t / "usb");
  fs::create_symlink(t / "usb", t / "usb-link");
  fs::create_symlink(t / "card/131029", t / "into-card");
  std::string output;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--all"},
        {"--card", t / "card"},
        {"--card", t / "card", "--all", "--last"},
        {"--card", t / "missing", "--all"},
        {"--card", t / "card", "--all", "--first", t.Path()},
        // Formatting needs the root of a mounted card volume, not any directory.
        {"--card", t / "card", "--all", "--auto-delete"},
        // One target twice, however it is spelt, and a target on the card: refused before the
        // log or any day is copied.
        {"--card", t / "card", "--all", "--first", t / "usb", "--second", t / "usb"},
        {"--card", t / "card", "--all", "--first", t / "usb/", "--second", t / "card/../usb-link"},
        {"--card", t / "card", "--all", "--first", t / "into-card", "--one-copy"},
        {"--card", t / "card", "--all", "--first", t / "usb", "--second", t / "card/131029"},
        {"--card", t / "card", "--last", "--home", t / "card"}}) {
    EXPECT_EQ(KuvoCopy(args, &output), 2) << output;
  }
  EXPECT_EQ(Tree(t / "usb"), std::vector<std::string>{});
  EXPECT_EQ(Tree(t / "card"), (std::vector<std::string>{"131029/", "131029/a.bin", "K_log.txt"}));
}

TEST(KuvoCopyTest, ALinkOnTheCardIsNamedNotFollowed) {
  TempDir t;
  WriteFile(t / "card/131029/a.bin", "a");
  WriteFile(t / "shadow", "secret");
  fs::create_symlink(t / "shadow", t / "card/K017_log.txt");
  fs::create_directories(t / "usb");
  std::string output, errors;
  EXPECT_EQ(KuvoCopy({"--card", t / "card", "--first", t / "usb", "--one-copy", "--all"}, &output,
                     &errors),
            1);
  EXPECT_TRUE(Has(errors, "kuvo copy: refused, a link or special file: " + t / "card/K017_log.txt"))
      << errors;
  EXPECT_TRUE(Has(output, "  Links and special files not copied: K017_log.txt - sD Card not"))
      << output;
  EXPECT_FALSE(fs::exists(t / "usb/K017_log.txt"));
  EXPECT_EQ(ReadFile(t / "usb/131029/a.bin"), "a");
}

// The offload example of README.md, as printed there, on directories of this test.
TEST(KuvoCopyTest, TheReadmeExampleWorksAsPrinted) {
  std::string readme = ReadFile(std::string(KUVO_TEST_DATA_DIR) + "/../../README.md");
  const size_t start = readme.find("    kuvo copy ");
  ASSERT_NE(start, std::string::npos);
  std::string line = readme.substr(start, readme.find('#', start) - start);
  TempDir t;
  WriteFile(t / "KUVO017/131029/a.bin", "a");
  fs::create_directories(t / "data");
  std::vector<std::string> args;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    if (word == "/media/KUVO017") word = t / "KUVO017";
    if (word == "~/data") word = t / "data";
    args.push_back(word);
  }
  ASSERT_GE(args.size(), 2u);
  args.erase(args.begin());  // kuvo
  std::string output;
  EXPECT_EQ(Kuvo(args, &output), 0) << line << "\n" << output;
  EXPECT_EQ(ReadFile(t / "data/131029/a.bin"), "a");
}

// A recording of the simulated recorder's noise (1 channel, 50 sps, by default a little over an
// hour from `start`), recorded into dir as a viewer records it.
void RecordNoise(const std::string& dir, const std::string& start, int amplitude,
                 int seconds = 3900) {
  fs::create_directories(dir);
  const std::string kuvo = std::string(KUVO_BINARY_DIR) + "/cli/kuvo";
  const std::string command =
      "cd '" + dir + "' && '" + kuvo + "' sim --channels 1 --rate 50 --header --signal noise " +
      "--amplitude " + std::to_string(amplitude) + " --start " + start + " --seconds " +
      std::to_string(seconds) + " --out capture.bin && '" + kuvo +
      "' decode capture.bin --save-stream >/dev/null && rm capture.bin";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(KuvoCopyTest, WithASensorTheReportGivesKuvoQcsNoiseFiguresAndFlagsALoudChannel) {
  TempDir t;
  RecordNoise(t / "card/261215", "2026-12-15T12:00:00", 100000);  // far above the NHNM
  RecordNoise(t / "card/261216", "2026-12-16T12:00:00", 1000);    // below it
  // Two quiet hours, then a loud one: 5 half-overlapping hours, the last 2 above the NHNM.
  RecordNoise(t / "card/261217", "2026-12-17T00:00:00", 1000, 7200);
  RecordNoise(t / "card/261217", "2026-12-17T02:00:00", 100000, 3600);
  fs::create_directories(t / "usb");
  const std::string sensor = "geophone:4.5:0.7:28.8";
  std::string output, errors;
  ASSERT_EQ(KuvoCopy({"--card", t / "card", "--first", t / "usb", "--one-copy", "--all", "--sensor",
                      sensor},
                     &output, &errors),
            0)
      << errors;

  // kuvo qc on the copies: CSV, its header first.
  std::string csv;
  ASSERT_EQ(Kuvo({"qc", t / "usb/261215/12151200.017", t / "usb/261216/12161200.017",
                  t / "usb/261217/12170000.017", t / "usb/261217/12170200.017", "--sensor", sensor},
                 &csv),
            0);
  std::istringstream lines(csv);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(lines, line);) {
    rows.emplace_back();
    std::istringstream fields(line + ",");
    for (std::string field; std::getline(fields, field, ',');) rows.back().push_back(field);
  }
  ASSERT_EQ(rows.size(), 4u) << csv;
  auto field = [&](size_t row, const std::string& name) {
    const auto at = std::find(rows[0].begin(), rows[0].end(), name);
    return rows[row].at(static_cast<size_t>(at - rows[0].begin()));
  };
  ASSERT_EQ(field(3, "psd_segments"), "5") << csv;
  EXPECT_EQ(field(3, "pct_above_nhnm"), "40.0") << csv;
  for (size_t row = 1; row <= 3; ++row) {
    const bool loud = row == 1;
    EXPECT_EQ(std::stod(field(row, "psd_above_nhnm_db")) > 0, loud) << csv;
    // The report's row of the day: qc's figures to a tenth (qc's are rounded to hundredths).
    const size_t at = output.find("\n" + field(row, "day") + "       1 ");
    ASSERT_NE(at, std::string::npos) << output;
    std::istringstream words(output.substr(at + 1, output.find('\n', at + 1) - at - 1));
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    ASSERT_GE(w.size(), 8u) << output;
    EXPECT_EQ(w[2], field(row, "psd_segments"));
    const char* figures[] = {"psd_median_1_10hz_db", "psd_above_nlnm_db", "psd_above_nhnm_db"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(std::stod(w[3 + i]), std::stod(field(row, figures[i])), 0.056) << figures[i];
    }
    char share[16];
    std::snprintf(share, sizeof share, "%.0f%%", std::stod(field(row, "pct_above_nhnm")));
    EXPECT_EQ(w[6], share);
    // Its RMS about the mean, qc's sample_stdev.
    EXPECT_NEAR(std::stod(w[7]), std::stod(field(row, "sample_stdev")), 0.056);
    EXPECT_EQ(w.size() > 8, loud) << output;  // marked "above the NHNM"
    const std::string flag =
        "  ! " + field(row, "day") + " channel 1: " + w[5] + " dB above the NHNM";
    EXPECT_EQ(Has(output, flag), loud) << flag << "\n" << output;
  }
  // The day loud for an hour passes by its median, and is flagged by its hours.
  EXPECT_TRUE(
      Has(output, "  ! 2026-12-17 channel 1: 2 of 5 hour-long spectra above the NHNM in 1-10 Hz\n"))
      << output;
  EXPECT_TRUE(Has(output,
                  "dB rel. 1 (m/s^2)^2/Hz through the sensor (geophone, natural frequency "
                  "4.5 Hz, damping 0.7, 28.8 V per m/s)"))
      << output;

  // A sensor that is none is refused as kuvo psd refuses it.
  EXPECT_EQ(KuvoCopy({"--card", t / "card", "--first", t / "usb", "--one-copy", "--all", "--sensor",
                      "geophone:4.5"},
                     &output, &errors),
            2);
  EXPECT_TRUE(Has(errors, "--sensor: ")) << errors;
}

TEST(KuvoVerifyTest, FindsMissingChangedAndExtraFiles) {
  TempDir t;
  WriteFile(t / "card/131029/a.bin", "recorded a");
  WriteFile(t / "card/131029/b.bin", "recorded b");
  WriteFile(t / "card/131029/gps/c.txt", "fix");
  fs::create_directories(t / "usb");
  std::string output;
  ASSERT_EQ(KuvoCopy({"--card", t / "card", "--first", t / "usb", "--one-copy", "--all"}, &output),
            0);
  EXPECT_EQ(Kuvo({"verify", t / "usb"}, &output), 0) << output;
  EXPECT_TRUE(Has(output, "3 files match 1 manifest")) << output;

  WriteFile(t / "usb/131029/a.bin", "recorded A");
  fs::remove(t / "usb/131029/gps/c.txt");
  WriteFile(t / "usb/131029/new.bin", "not copied from the card");
  EXPECT_EQ(Kuvo({"verify", t / ("usb/" + OnlyManifest(t / "usb"))}, &output), 1);
  EXPECT_EQ(output,
            "missing  131029/gps/c.txt\n"
            "changed  131029/a.bin\n"
            "extra    131029/new.bin\n"
            "1 of 3 files match: 1 missing, 1 changed, 1 extra, 0 problems\n");

  EXPECT_EQ(Kuvo({"verify", t / "card"}, &output), 1);  // no manifest there
  WriteFile(t / "card/empty.xxh128", "");               // as xxhsum -c: nothing checked is no match
  EXPECT_EQ(Kuvo({"verify", t / "card/empty.xxh128"}, &output), 1);
  EXPECT_EQ(output, "problem  manifest lists no file: " + t / "card/empty.xxh128" +
                        "\n0 of 0 files match: 0 missing, 0 changed, 0 extra, 1 problems\n");
  EXPECT_EQ(Kuvo({"verify"}, &output), 2);
  EXPECT_EQ(Kuvo({"verify", t / "missing"}, &output), 2);
}

}  // namespace
}  // namespace kuvo::copier::testing
