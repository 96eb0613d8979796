// What a copy leaves beside itself and what keeps a card from being formatted: the manifest
// that xxhsum checks, the report read from the first copy, the progress of the bytes, an
// unreadable log, and Copy Last with Auto Delete.
#include <gtest/gtest.h>
#include <unistd.h>

#include "copier/copy_check.h"
#include "copier/manifest.h"
#include "copier/texts.h"
#include "tests/copier/copier_fixture.h"

namespace kuvo::copier::testing {
namespace {

using Names = std::vector<std::string>;

// Runs whole offloads through the model on a card and target directories, then judges them by the
// files on the targets, the status line and the recorded calls of the format program. Faults are
// set on the fakes before the copy click, since the click carries the copy through and the checks
// follow it directly. Between these runs, the manifest writer, its reader and CheckCopy are tried
// alone on hand-made files. Has serves the checks where only part of a text is fixed.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class OffloadTest : public CopierTest {};

TEST_F(OffloadTest, EveryCopyHasAManifestThatXxhsumChecks) {
  if (::access(kXxhsum, X_OK) != 0) GTEST_SKIP() << "xxhsum (Debian package xxhash) is missing";
  Plug(2);
  Start();
  model->CopyAllPanelClick();
  for (const std::string& dir : {usb1(), usb2()}) {
    std::string output;
    EXPECT_EQ(Xxhsum(dir, Manifest(), output), 0) << output;
    for (const char* file :
         {"131028/data1.bin", "131029/data2.bin", "131029/sub/deep.bin", "K017_log.txt"}) {
      EXPECT_TRUE(Has(output, std::string(file) + ": OK")) << output;
    }
  }
  // The hashes are those of the card's bytes.
  ParsedManifest manifest = ParseManifest(ReadFile(usb1() + "/" + Manifest()));
  // An ASSERT, as Entries[2] is read below and a shorter list must end the test first.
  ASSERT_EQ(manifest.Entries.size(), 4u);
  EXPECT_TRUE(manifest.BadLines.empty());
  platform::CopyControl control;
  platform::Hash128 hash;
  uint64_t size = 0;
  std::string error;
  // Hashes the file on the card, not its copy, so a copy damaged before the manifest was made
  // would show up here.
  ASSERT_TRUE(platform::HashFile(card("131029/sub/deep.bin"), control, hash, size, error));
  EXPECT_EQ(manifest.Entries[2].Path, "131029/sub/deep.bin");
  EXPECT_EQ(manifest.Entries[2].Hash, hash);

  // A changed byte and a missing file: xxhsum says which.
  WriteFile(usb2() + "/131029/data2.bin", "day twp");
  fs::remove(usb2() + "/131028/data1.bin");
  std::string output;
  EXPECT_NE(Xxhsum(usb2(), Manifest(), output), 0);
  EXPECT_TRUE(Has(output, "131029/data2.bin: FAILED")) << output;
  EXPECT_TRUE(Has(output, "'131028/data1.bin'")) << output;
  EXPECT_TRUE(Has(output, "131029/sub/deep.bin: OK")) << output;
}

TEST_F(OffloadTest, ManifestLinesAndTheirReading) {
  std::string text, error;
  // The two halves of the hash are written in this order as 32 lower-case hex digits, followed by
  // two blanks. Blanks and backslashes in the name stay as they are.
  platform::CopiedFile file{"131029/a b\\c.bin", 3, {0x0123456789abcdefULL, 0xfedcba9876543210ULL}};
  ASSERT_TRUE(ManifestText({file}, text, error));
  EXPECT_EQ(text, "0123456789abcdeffedcba9876543210  131029/a b\\c.bin\n");
  // A line break in a name would split its entry into two lines, so the whole text is refused.
  EXPECT_FALSE(ManifestText({{"131029/a\nb", 1, {}}}, text, error));
  EXPECT_TRUE(Has(error, "line break")) << error;

  ParsedManifest parsed = ParseManifest(
      "0123456789ABCDEFfedcba9876543210  a.bin\r\n\nnot a line\n0123  short\n"
      "0123456789abcdeffedcba9876543210 one-blank\n");
  ASSERT_EQ(parsed.Entries.size(), 1u);
  EXPECT_EQ(parsed.Entries[0].Path, "a.bin");
  EXPECT_EQ(parsed.Entries[0].Hash, file.Hash);
  EXPECT_EQ(parsed.BadLines, (std::vector<int>{3, 4, 5}));
  // Blank and slash turn into underscores, which gives the nine characters "KUVO_17_x". The tenth
  // is the underscore before the time, and the time itself is left out of the comparison.
  EXPECT_EQ(OffloadBaseName("KUVO 17/x", 0).substr(0, 10), "KUVO_17_x_");
}

TEST_F(OffloadTest, ACheckNeverReadsOutsideTheCopy) {
  WriteFile(temp / "secret", "outside");
  WriteFile(temp / "copy/day/a.bin", "a");
  // A step up, an absolute path, and a "." step that leads to a file inside the copy: each is
  // refused for its form alone. Bytes stays 0, which shows that none was opened for hashing.
  WriteFile(temp / "copy/m.xxh128",
            "00000000000000000000000000000000  ../secret\n"
            "00000000000000000000000000000000  /etc/hostname\n"
            "00000000000000000000000000000000  day/./a.bin\n");
  platform::CopyControl control;
  CopyCheck check = CheckCopy(temp / "copy", {temp / "copy/m.xxh128"}, control);
  EXPECT_EQ(check.Problems.size(), 3u);
  EXPECT_EQ(check.Bytes, 0u);
  EXPECT_FALSE(check.Ok());
}

TEST_F(OffloadTest, ACheckReadsNoLinkAndNoSpecialFile) {
  WriteFile(temp / "outside/a.bin", "a");
  WriteFile(temp / "copy/day/c.bin", "c");
  fs::create_symlink(temp / "outside/a.bin", temp / "copy/day/a.bin");  // listed, with its hash
  fs::create_symlink(temp / "outside", temp / "copy/linked");           // a linked day folder
  fs::create_symlink("/etc/hostname", temp / "copy/day/unlisted");
  ASSERT_EQ(::mkfifo((temp / "copy/day/pipe").c_str(), 0600), 0);  // opening it would block
  platform::CopyControl control;
  // Uses EXPECT because an ASSERT returns without a value, which a lambda returning a string does
  // not allow.
  auto hashOf = [&](const std::string& path) {
    platform::Hash128 hash;
    uint64_t size = 0;
    std::string error;
    EXPECT_TRUE(platform::HashFile(path, control, hash, size, error)) << error;
    return hash.Hex();
  };
  // The links are listed with the true hash of the file they lead to, so a check that followed
  // them would find a match. Only the refusal of links can turn them into problems.
  WriteFile(temp / "copy/m.xxh128", hashOf(temp / "outside/a.bin") + "  day/a.bin\n" +
                                        hashOf(temp / "outside/a.bin") + "  linked/a.bin\n" +
                                        hashOf(temp / "copy/day/c.bin") + "  day/c.bin\n" +
                                        "00000000000000000000000000000000  day/pipe\n");
  CopyCheck check = CheckCopy(temp / "copy", FindManifests(temp / "copy"), control);
  // Only day/c.bin is left to match, and its content "c" is the one byte counted.
  EXPECT_EQ(check.Matching, 1u);
  EXPECT_EQ(check.Bytes, 1u);
  EXPECT_TRUE(check.Extra.empty());  // nothing under the linked folder is walked
  std::sort(check.Problems.begin(), check.Problems.end());
  const std::string refused = texts::kRefusedEntry;
  // day/unlisted appears although no manifest names it, so a link is a problem and not merely an
  // extra file. linked/a.bin is refused for the linked directory on its way.
  EXPECT_EQ(check.Problems, (Names{refused + "day/a.bin", refused + "day/pipe",
                                   refused + "day/unlisted", refused + "linked/a.bin"}));

  // A manifest that is a link is not read either, and one that lists nothing fails the check.
  fs::create_directories(temp / "other");
  fs::create_symlink(temp / "copy/m.xxh128", temp / "other/link.xxh128");
  // Only an empty line: no entry, but no bad line either, so the missing entries have to be
  // reported as a problem of their own.
  WriteFile(temp / "other/empty.xxh128", "\r\n");
  check = CheckCopy(temp / "other", FindManifests(temp / "other"), control);
  std::sort(check.Problems.begin(), check.Problems.end());
  EXPECT_EQ(check.Problems, (Names{"manifest lists no file: " + temp / "other/empty.xxh128",
                                   refused + temp / "other/link.xxh128"}));
  EXPECT_EQ(check.Listed, 0u);
}

TEST_F(OffloadTest, TheReportReadsTheRecordingsOfTheFirstCopy) {
  FakeSummarizer fake;
  summarizer = &fake;
  Plug(2);
  Start();
  model->CopyAllPanelClick();
  // Neither the second target nor the card is read, and the log is not taken for a recording. The
  // second target still gets the same report text, as the next check shows.
  EXPECT_EQ(fake.Paths(), (Names{usb1() + "/131028/data1.bin", usb1() + "/131029/data2.bin",
                                 usb1() + "/131029/sub/deep.bin"}));
  const std::string report = ReadFile(usb1() + "/" + Offload() + "_report.txt");
  EXPECT_EQ(ReadFile(usb2() + "/" + Offload() + "_report.txt"), report);
  // The fake's last sample lies at 00:59:59.99, and the report cuts the fraction off.
  EXPECT_TRUE(Has(report, "2013-10-28 00:00:00  2013-10-28 00:59:59")) << report;
  EXPECT_FALSE(Has(report, "Recordings were not read")) << report;
  // The recording ends a day and more before the offload: one flag.
  EXPECT_TRUE(Has(report, "! the recording ends 2013-10-29 00:59:59 UTC")) << report;
  EXPECT_EQ(W().ReportNote, "Report: " + Offload() + "_report.txt - flags: 1");
  EXPECT_FALSE(model->LastOffload()->Report().Input.DaysBefore);

  // Copy Last tells the report that the card holds days before the one it copies.
  model->CopyLastPanelClick();
  EXPECT_TRUE(model->LastOffload()->Report().Input.DaysBefore);
}

TEST_F(OffloadTest, ProgressCountsTheBytesBesideTheStatus) {
  // 4 << 20 is 4194304 bytes. With the 300000 of deep.bin that makes about 4.49 million, the "4.5
  // MB" expected below, so a MB here is a million bytes.
  WriteFile(card("131029/big.bin"), std::string(4 << 20, 'b'));
  // Done is false four times for each tree copy while its bytes come in by quarters, so there are
  // values between 0 and 100 % to see.
  files.slowPolls = 4;
  Plug(1);
  Start();
  model->SingleCopyCheckBoxClick(true);
  std::vector<ProgressState> seen;
  host.onChange = [&]() {
    if (W().Progress.Visible) seen.push_back(W().Progress);
  };
  model->CopyAllPanelClick();
  ASSERT_FALSE(seen.empty());
  int last = 0;
  for (const ProgressState& p : seen) {
    // Equal values may repeat, but the bar must not run backwards.
    EXPECT_GE(p.Percent, last);
    EXPECT_LE(p.Percent, 100);
    last = p.Percent;
    EXPECT_TRUE(Has(p.Detail, " of ")) << p.Detail;
  }
  EXPECT_EQ(seen.back().Percent, 100);
  EXPECT_TRUE(Has(seen.back().Detail, "4.5 of 4.5 MB")) << seen.back().Detail;
  EXPECT_FALSE(W().Progress.Visible);
  EXPECT_EQ(W().StatusText, "   Copy Done       " + Manifest());
}

TEST_F(OffloadTest, AnUnreadableLogHoldsUpNoDayButTheFormat) {
  Plug(2);
  Start();
  model->DeleteCheckBoxClick(true);
  // The day directories do not match this path, so their copies succeed, while each try at the log
  // fails.
  files.failSource = card("K017_log.txt");
  model->CopyAllPanelClick();
  EXPECT_FALSE(Ended());
  for (const std::string& dir : {usb1(), usb2()}) {
    EXPECT_EQ(ReadFile(dir + "/131029/sub/deep.bin"), std::string(300000, 'x'));
    EXPECT_FALSE(fs::exists(dir + "/K017_log.txt"));
    EXPECT_TRUE(Has(ReadFile(dir + "/" + Offload() + "_report.txt"),
                    "! the log K017_log.txt was not copied: injected failure"));
  }
  // Start notes even a call it refuses, so an empty list means that formatting was not attempted
  // at all.
  EXPECT_TRUE(format.calls.empty());
  EXPECT_TRUE(fs::exists(card("131028/data1.bin")));
  EXPECT_EQ(W().StatusText, "  Log not copied: K017_log.txt - sD Card not formatted");
  EXPECT_EQ(W().StatusColour, Palette::Red);
  EXPECT_TRUE(S().OperationDone);
}

TEST_F(OffloadTest, ACopyWithoutItsManifestIsNoReasonToFormat) {
  Plug(1);
  Start();
  model->DeleteCheckBoxClick(true);
  // Fails what is written through WriteFile, before anything reaches the disk. Without a manifest
  // the copy cannot be checked later, so the card has to stay as it is.
  files.failWrites = true;
  model->CopyAllPanelClick();
  EXPECT_TRUE(format.calls.empty());
  EXPECT_EQ(W().StatusText, "  Manifest and Report not written - sD Card not formatted");
  EXPECT_EQ(W().StatusColour, Palette::Red);
  // The status line only says what is missing; the cause, as FlakyFiles words it, goes to the log.
  EXPECT_TRUE(Has(host.logs.back(), "No space left on device")) << host.logs.back();
}

TEST_F(OffloadTest, CopyLastWithAutoDeleteFormatsOnlyWhenEveryDayIsOnEveryTarget) {
  struct Case {
    const char* what;
    bool copiedBefore;        // 131028 is on both targets from an earlier offload
    const char* changedCopy;  // then changed on one of them (nullptr: not)
    bool formats;
  } cases[] = {{"never copied", false, nullptr, false},
               {"copied before", true, nullptr, true},
               {"copy changed since", true, "/131028/data1.bin", false}};
  // Card and targets are set up afresh for each case, as the case that formats empties the card
  // directory.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(card("131028/data1.bin"), "day one");
    WriteFile(card("131029/data2.bin"), "day two");
    WriteFile(card("Config.txt"), "old config");
    fs::remove_all(usb1());
    fs::remove_all(usb2());
    fs::create_directories(usb1());
    fs::create_directories(usb2());
    if (c.copiedBefore) {
      // A plain copy that brings no manifest with it, so the format in the second case does not
      // depend on 131028 being listed in one.
      for (const std::string& dir : {usb1(), usb2()}) {
        fs::copy(card("131028"), dir + "/131028", fs::copy_options::recursive);
      }
    }
    // "day 0ne" is as long as "day one", so comparing sizes would miss the change; only the
    // content gives it away.
    if (c.changedCopy) WriteFile(usb2() + c.changedCopy, "day 0ne");
    format.calls.clear();
    Plug(2);
    Start();
    model->DeleteCheckBoxClick(true);
    model->CopyLastPanelClick();
    EXPECT_EQ(format.calls.size(), c.formats ? 1u : 0u);
    if (c.formats) {
      EXPECT_EQ(W().StatusText, " sD-Card Copied & Deleted      " + Manifest());
    } else {
      EXPECT_EQ(W().StatusText, std::string(texts::kDaysNotCopied) + "131028");
      EXPECT_EQ(W().StatusColour, Palette::Red);
      EXPECT_TRUE(fs::exists(card("131028/data1.bin")));
    }
    // Holds in all three cases: the last day is copied whether or not the format follows.
    EXPECT_TRUE(fs::exists(usb2() + "/131029/data2.bin"));
  }
}

}  // namespace
}  // namespace kuvo::copier::testing
