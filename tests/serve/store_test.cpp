// The store's numbering: records numbered one after the other, on from where the last run
// ended, and never a number twice, whatever a crash left; the journal bounded to two files;
// state and journals that cannot be used (a read-only folder, a directory in the way, noise,
// hostile numbers, another server on the folder) never stop the records: the store goes on
// without the part that fails and says why. The state an earlier version kept in a shared SDS
// folder; the server's own archive kept to the journal's span.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "archive/utc_time.h"
#include "serve/own_archive.h"
#include "serve/state_place.h"
#include "serve_fixture.h"

namespace kuvo::serve {
namespace {

using namespace testing;

const archive::StreamCode kZ{"XX", "TEST", "", "EHZ"};

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

int64_t Stated(const fs::path& dir) {
  return ParseStateText(Read(dir / "seedlink.state")).value_or(-1);
}

std::unique_ptr<RecordStore> OpenStore(const fs::path& dir, std::vector<std::string>* notes = {},
                                       archive::Micros clock = kT0) {
  StoreSettings settings;
  settings.Archive = dir / "sds";
  settings.StateDir = dir / "state";
  settings.RingRecords = 64;
  settings.JournalEntriesPerFile = 1000;
  auto store = std::make_unique<RecordStore>(settings);
  std::vector<std::string> said = store->Open(clock);
  store->CatchUp();
  if (notes) *notes = said;
  return store;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(RecordStore, NumbersGoOnAcrossRestartsAndTheJournalKnowsEachRecord) {
  const fs::path dir = FreshDir("x");
  FeedFixture f(dir);
  f.Seconds(10);
  const int64_t first = f.Store().Next();
  ASSERT_GT(first, 10);
  // While it runs, the state file holds a number above every one given.
  EXPECT_GE(Stated(dir / "state"), first);
  for (int64_t o = 0; o < first; ++o) {
    const auto e = f.Store().Journal().Read(o);
    const ServedRecord* r = f.Store().Ring().At(o);
    ASSERT_TRUE(e && r);
    EXPECT_EQ(e->Code, r->Code);
    EXPECT_EQ(e->Start, r->Start);
    EXPECT_EQ(e->Start, RecordStart(std::string(r->Bytes.data(), 512)));
  }
  f.Restart();  // a clean end writes the exact number
  EXPECT_EQ(f.Store().Next(), first);
  EXPECT_EQ(f.Store().Oldest(), 0);
  EXPECT_EQ(f.Store().Streams().size(), 3u);
  f.Seconds(4);
  EXPECT_GT(f.Store().Next(), first);
  EXPECT_EQ(f.Store().Ring().Oldest(), first);
}

// A crash or a power cut at any moment: the state folder as it was then, or with the journal's
// last entries lost (not yet on the disk) or the last one torn. The next start gives none of the
// numbers given before the crash.
struct CrashCase {
  const char* Name;
  size_t JournalBytesLost;
};

void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << c.Name;
}

class Crash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(Crash, TheNextStartGivesNoNumberTwice) {
  const fs::path dir = FreshDir("x");
  int64_t given = 0;
  {
    FeedFixture f(dir);
    f.Seconds(6);
    f.Store().Tick();
    f.Seconds(7);
    given = f.Store().Next();
    fs::copy(dir / "state", dir / "crash", fs::copy_options::recursive);
  }
  fs::remove_all(dir / "state");
  fs::rename(dir / "crash", dir / "state");
  const fs::path journal = dir / "state/seedlink.journal";
  fs::resize_file(journal, fs::file_size(journal) - GetParam().JournalBytesLost);

  std::vector<std::string> notes;
  const auto store = OpenStore(dir, &notes);
  EXPECT_EQ(Joined(notes), "");
  EXPECT_GE(store->Next(), given);
  // What the journal kept is still served from it.
  EXPECT_TRUE(store->Journal().Read(0));
  ServeRecords(*store, kZ, 3, kT0 + 60 * archive::kMicrosPerSecond);
  EXPECT_TRUE(store->Journal().Read(store->Next() - 1));
}

INSTANTIATE_TEST_SUITE_P(, Crash,
                         ::testing::Values(CrashCase{"AsItWas", 0},
                                           CrashCase{"LastEntriesLost", 10 * 40},
                                           CrashCase{"LastEntryTorn", 7}),
                         [](const auto& info) { return std::string(info.param.Name); });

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

// The journal of an earlier run, 30 records of XX.TEST, and what is done to the state folder.
struct FaultCase {
  const char* Name;
  std::function<void(const fs::path& state)> Do;
  const char* Said;  // a part of the log's lines
  bool Kept;         // the numbers still go on across restarts
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.Name;
}

std::string Noise(size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(bytes, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// A journal entry as the journal writes it, with any ordinal.
std::string Entry(int64_t ordinal, archive::Micros start, const std::string& name) {
  std::string e(40, '\0');
  const archive::Micros last = start + archive::kMicrosPerSecond;
  std::memcpy(e.data(), &ordinal, 8);
  std::memcpy(e.data() + 8, &start, 8);
  std::memcpy(e.data() + 16, &last, 8);
  std::memcpy(e.data() + 24, name.data(), std::min<size_t>(name.size(), 16));
  return e;
}

const FaultCase kFaults[] = {
    {"StateIsADirectory",
     [](const fs::path& s) {
       fs::remove(s / "seedlink.state");
       fs::create_directory(s / "seedlink.state");
     },
     "seedlink.state is not a file", false},
    {"StateFolderIsAFile",
     [](const fs::path& s) {
       fs::remove_all(s);
       Write(s, "not a folder");
     },
     "cannot write", false},
    {"StateCutShort", [](const fs::path& s) { Write(s / "seedlink.state", "NEXT 2"); },
     "holds no sequence number", true},
    {"StateNumberNearTheLargest",
     [](const fs::path& s) { Write(s / "seedlink.state", "NEXT 9223372036854775807\r\n"); },
     "holds no sequence number", true},
    {"StateOfNoise", [](const fs::path& s) { Write(s / "seedlink.state", Noise(64, 1)); },
     "holds no sequence number", true},
    {"JournalOfNoise", [](const fs::path& s) { Write(s / "seedlink.journal", Noise(1 << 20, 2)); },
     "26214 of its 26214 entries are no records served here: left out", true},
    {"JournalNumbersNearTheLargest",
     [](const fs::path& s) {
       std::string j;
       for (int i = 0; i < 10; ++i)
         j += Entry(INT64_MAX - 20 + i, kT0 + i * archive::kMicrosPerSecond, "XX.TEST..EHZ");
       Write(s / "seedlink.journal", j);
     },
     "10 of its 10 entries are no records served here", true},
    {"JournalOfOtherNames",
     [](const fs::path& s) {
       std::string j = Read(s / "seedlink.journal").substr(0, 400);
       for (int i = 0; i < 5; ++i)
         j += Entry(10 + i, kT0 + i * archive::kMicrosPerSecond, "XX.TE/ST..../x");
       Write(s / "seedlink.journal", j);
     },
     "5 of its 15 entries are no records served here", true},
    {"JournalIsADirectory",
     [](const fs::path& s) {
       fs::remove(s / "seedlink.journal");
       fs::create_directory(s / "seedlink.journal");
     },
     "seedlink.journal: Is a directory: clients resume only from the records in memory", true},
};

class Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Fault, TheRecordsAreServedAndTheLogSaysWhatIsNotKept) {
  const fs::path dir = FreshDir("x");
  int64_t before = 0;
  {
    const auto store = OpenStore(dir);
    ServeRecords(*store, kZ, 30, kT0);
    before = store->Next();
  }
  GetParam().Do(dir / "state");
  std::vector<std::string> notes;
  const auto store = OpenStore(dir, &notes);
  EXPECT_NE(Joined(notes).find(GetParam().Said), std::string::npos) << Joined(notes);
  EXPECT_EQ(notes.size(), 1u) << Joined(notes);
  EXPECT_EQ(store->Kept(), GetParam().Kept);
  // No number of the earlier run is given again, and the records are served.
  const int64_t first = store->Next();
  EXPECT_GE(first, before);
  ServeRecords(*store, kZ, 20, kT0 + 100 * archive::kMicrosPerSecond);
  EXPECT_EQ(store->Next(), first + 20);
  EXPECT_EQ(store->Ring().Oldest(), first);
  EXPECT_EQ(store->Streams().size(), 1u);
  EXPECT_TRUE(Joined(store->Tick()).empty());
}

INSTANTIATE_TEST_SUITE_P(, Fault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RecordStore, AReadOnlyStateFolderLeavesTheNumbersUnkeptAndTheRecordsServed) {
  const fs::path dir = FreshDir("x");
  fs::create_directories(dir / "state");
  if (!MakeReadOnly(dir / "state")) GTEST_SKIP() << "cannot make a folder read-only here";
  struct Undo {
    fs::path dir;
    ~Undo() { MakeWritable(dir); }
  } undo{dir / "state"};
  std::vector<std::string> notes;
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (int hour = 0; hour < 3; ++hour) {
    const auto store = OpenStore(dir, &notes, kT0 + hour * 3600 * archive::kMicrosPerSecond);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("cannot write " + (dir / "state/seedlink.state").string()),
              std::string::npos)
        << notes[0];
    EXPECT_NE(notes[0].find("the sequence numbers are not kept"), std::string::npos) << notes[0];
    EXPECT_FALSE(store->Kept());
    const int64_t first = store->Next();
    ServeRecords(*store, kZ, 5000, kT0);
    runs.emplace_back(first, store->Next());
  }
  // Runs an hour apart give none of each other's numbers, not even in their low 24 bits.
  for (size_t a = 0; a < runs.size(); ++a) {
    for (size_t b = a + 1; b < runs.size(); ++b) {
      const int64_t from = (runs[b].first - runs[a].first) & kSequenceMask;
      EXPECT_GE(from, runs[a].second - runs[a].first) << a << " " << b;
    }
  }
  // Writable again, the numbering is kept, far from those runs' numbers.
  MakeWritable(dir / "state");
  const auto store = OpenStore(dir, &notes);
  EXPECT_TRUE(notes.empty()) << Joined(notes);
  EXPECT_TRUE(store->Kept());
  for (const auto& [first, next] : runs) {
    EXPECT_GT((first - store->Next()) & kSequenceMask, int64_t{1} << 22);
  }
}

TEST(RecordStore, ASecondServerOnTheSameStateFolderDoesNotTakeItsNumbers) {
  const fs::path dir = FreshDir("x");
  const auto first = OpenStore(dir);
  ServeRecords(*first, kZ, 10, kT0);
  std::vector<std::string> notes;
  const auto second = OpenStore(dir, &notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("is in use by another SeedLink server (process " +
                          std::to_string(::getpid()) + ")"),
            std::string::npos)
      << notes[0];
  EXPECT_FALSE(second->Kept());
  ServeRecords(*second, kZ, 10, kT0);
  ServeRecords(*first, kZ, 10, kT0);
  EXPECT_EQ(first->Next(), 20);
  EXPECT_GT((second->Next() - 20) & kSequenceMask, 1000);
}

TEST(RecordStore, AJournalThatCannotGoOnIsSaidOnceAndTheNumbersStayKept) {
  const fs::path dir = FreshDir("x");
  int64_t given = 0;
  {
    FeedFixture f(dir, 16, 20);
    f.Seconds(10);
    // The folder can no longer take new files: the journal cannot begin its next file.
    if (!MakeReadOnly(dir / "state")) GTEST_SKIP() << "cannot make a folder read-only here";
    f.Seconds(60);
    std::string said;
    for (int i = 0; i < 5; ++i) said += Joined(f.Store().Tick());
    MakeWritable(dir / "state");
    EXPECT_NE(said.find("cannot write"), std::string::npos) << said;
    EXPECT_NE(said.find("clients resume only from the records in memory"), std::string::npos);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    given = f.Store().Next();
  }
  const auto store = OpenStore(dir);
  EXPECT_GE(store->Next(), given);
}

// The state an earlier version kept in an SDS folder that several stations shared.
struct OldCase {
  const char* Name;
  std::vector<const char*> Stations;  // whose records the old journal holds
  const char* Station;                // the station starting now
  bool Moved;
  bool Floor;  // the new numbering goes on above the old one
};

void PrintTo(const OldCase& c, std::ostream* os) {
  *os << c.Name;
}

class OldState : public ::testing::TestWithParam<OldCase> {};

TEST_P(OldState, IsTakenOverWhenItIsThisStationsAloneAndNeverNumberedAgain) {
  const fs::path dir = FreshDir("x");
  const fs::path sds = dir / "sds";
  int64_t old = 0;
  {
    StoreSettings s;
    s.Archive = s.StateDir = sds;
    RecordStore store(s);
    store.Open(kT0);
    for (const char* station : GetParam().Stations)
      ServeRecords(store, {"XX", station, "", "EHZ"}, 25, kT0);
    old = store.Next();
  }
  if (GetParam().Stations.empty()) {  // a state file alone
    fs::remove(sds / "seedlink.journal");
    Write(sds / "seedlink.state", "NEXT 500\r\n");
    old = 500;
  }
  StoreSettings s;
  s.Archive = sds;
  s.StateDir = sds / "seedlink" / ("XX." + std::string(GetParam().Station));
  s.OldStateDir = sds;
  s.Station = std::string("XX.") + GetParam().Station;
  RecordStore store(s);
  const std::string said = Joined(store.Open(kT0));
  store.CatchUp();
  EXPECT_EQ(fs::exists(sds / "seedlink.state"), !GetParam().Moved) << said;
  if (GetParam().Moved) {
    EXPECT_NE(said.find("moved from " + sds.string()), std::string::npos) << said;
    EXPECT_EQ(store.Next(), old);
    ASSERT_TRUE(store.Journal().Read(0));
    EXPECT_EQ(store.Streams().size(), 1u);
  } else if (GetParam().Floor) {
    EXPECT_NE(said.find("left there"), std::string::npos) << said;
    EXPECT_GE(store.Next(), old);
    EXPECT_FALSE(store.Journal().Read(0));
    EXPECT_TRUE(store.Streams().empty());
  } else {
    EXPECT_EQ(said, "");
    EXPECT_EQ(store.Next(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , OldState,
    ::testing::Values(OldCase{"ThisStationsAlone", {"K017"}, "K017", true, false},
                      OldCase{"SharedWithAnother", {"K017", "K018"}, "K017", false, true},
                      OldCase{"AnotherStationsAlone", {"K018"}, "K017", false, false},
                      OldCase{"WithoutAJournal", {}, "K017", false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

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
