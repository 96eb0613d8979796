// The store's numbering: records numbered one after the other, on from where the last run
// ended (also when its state file is older or newer than its journal, or the journal's last
// entry was cut short), and the journal bounded to two files; the server's own archive kept to
// the journal's span.
#include <gtest/gtest.h>

#include <fstream>

#include "archive/utc_time.h"
#include "serve/own_archive.h"
#include "serve_fixture.h"

namespace kuvo::serve {
namespace {

using namespace testing;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RecordStore, NumbersGoOnAcrossRestartsAndTheJournalKnowsEachRecord) {
  const fs::path dir = FreshDir("x");
  FeedFixture f(dir);
  f.Seconds(10);
  const int64_t first = f.Store().Next();
  ASSERT_GT(first, 10);
  f.Store().Tick();
  EXPECT_EQ(Read(dir / "state/seedlink.state"), "NEXT " + std::to_string(first) + "\r\n");
  for (int64_t o = 0; o < first; ++o) {
    const auto e = f.Store().Journal().Read(o);
    const ServedRecord* r = f.Store().Ring().At(o);
    ASSERT_TRUE(e && r);
    EXPECT_EQ(e->Code, r->Code);
    EXPECT_EQ(e->Start, r->Start);
    EXPECT_EQ(e->Start, RecordStart(std::string(r->Bytes.data(), 512)));
  }
  f.Restart();
  EXPECT_EQ(f.Store().Next(), first);
  EXPECT_EQ(f.Store().Oldest(), 0);
  EXPECT_EQ(f.Store().Streams().size(), 3u);
  f.Seconds(4);
  EXPECT_GT(f.Store().Next(), first);
  EXPECT_EQ(f.Store().Ring().Oldest(), first);
}

TEST(RecordStore, ACrashThatLeftAnOldStateFileOrATornEntryNeverGivesANumberTwice) {
  const fs::path dir = FreshDir("x");
  int64_t next = 0;
  {
    FeedFixture f(dir);
    f.Seconds(6);
    next = f.Store().Next();
    f.Store().Tick();
    f.Seconds(6);  // numbered, state file not written again
    EXPECT_GT(f.Store().Next(), next);
    next = f.Store().Next();
    // A power cut in the middle of the last entry.
    fs::resize_file(dir / "state/seedlink.journal",
                    fs::file_size(dir / "state/seedlink.journal") - 7);
    fs::copy_file(dir / "state/seedlink.state", dir / "old.state");
  }
  fs::copy_file(dir / "old.state", dir / "state/seedlink.state",
                fs::copy_options::overwrite_existing);
  SequenceJournal j(dir / "state");
  EXPECT_EQ(j.Open(), "");
  // The torn entry's number may have reached a client: it is not given again, and the journal
  // starts afresh after the gap.
  EXPECT_EQ(j.Next(), next);
  EXPECT_FALSE(j.Read(next - 1));
  EXPECT_TRUE(j.Read(next - 2));
}

TEST(RecordStore, TheJournalKeepsTwoFilesOfBoundedLength) {
  const fs::path dir = FreshDir("x");
  FeedFixture f(dir, 16, 20);
  f.Seconds(60);
  const int64_t next = f.Store().Next();
  ASSERT_GT(next, 60);
  EXPECT_LE(fs::file_size(dir / "state/seedlink.journal"), 20u * 40);
  EXPECT_EQ(fs::file_size(dir / "state/seedlink.journal.1"), 20u * 40);
  EXPECT_GE(f.Store().Oldest(), next - 40);
  EXPECT_LE(f.Store().Oldest(), next - 20);
  for (int64_t o = f.Store().Oldest(); o < next; ++o) EXPECT_TRUE(f.Store().Entry(o)) << o;
  f.Restart();
  for (int64_t o = f.Store().Oldest(); o < next; ++o) EXPECT_TRUE(f.Store().Entry(o)) << o;
}

TEST(RecordStore, GapsAreFoundAsRecordsComeAndAgainFromTheJournalAfterARestart) {
  FeedFixture f(FreshDir("x"));
  f.Seconds(4);
  f.Silence(3);
  f.Seconds(2);
  f.Restart();
  f.Silence(5);  // across the restart
  f.Seconds(2);
  const auto at = [](int seconds) { return kT0 + seconds * archive::kMicrosPerSecond; };
  ASSERT_EQ(f.Store().Streams().size(), 3u);
  for (const StreamSpan& s : f.Store().Streams()) {
    ASSERT_EQ(s.Gaps.size(), 2u) << s.Code.Name();
    EXPECT_EQ(s.Gaps[0].Begin, at(4));
    EXPECT_EQ(s.Gaps[0].End, at(7));
    EXPECT_EQ(s.Gaps[1].Begin, at(9));
    EXPECT_EQ(s.Gaps[1].End, at(14));
  }
}

TEST(OwnArchive, DayFilesBeforeTheDayKeptAreRemovedAndNothingElse) {
  const fs::path root = FreshDir("own");
  const fs::path folder = root / "2026/XX/TEST/EHZ.D";
  fs::create_directories(folder);
  const auto touch = [](const fs::path& p) { std::ofstream(p) << "x"; };
  for (int day = 340; day <= 349; ++day)
    touch(folder / ("XX.TEST..EHZ.D.2026." + std::to_string(day)));
  const std::vector<fs::path> others = {
      folder / "notes.txt",
      folder / "XX.TEST..EHZ.D.2026.34",              // not a day file's name
      root / "2026/XX/TEST/XX.TEST..EHZ.D.2026.300",  // not where day files are
      folder / "link.D.2026.300",                     // a link to an old day file
  };
  for (size_t i = 0; i + 1 < others.size(); ++i) touch(others[i]);
  fs::create_symlink(folder / "XX.TEST..EHZ.D.2026.340", others.back());

  // Day 345 of 2026 is 11 December.
  const archive::Micros keep = *archive::FromCalendar({2026, 12, 11, 0, 30});
  EXPECT_EQ(RemoveDaysBefore(root, keep), 5);
  for (int day = 340; day <= 349; ++day)
    EXPECT_EQ(fs::exists(folder / ("XX.TEST..EHZ.D.2026." + std::to_string(day))), day >= 345)
        << day;
  for (const fs::path& p : others)
    EXPECT_TRUE(fs::symlink_status(p).type() != fs::file_type::not_found) << p;
}

}  // namespace
}  // namespace kuvo::serve
