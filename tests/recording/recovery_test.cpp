// Recordings written durably while they are made, and completed after a crash: what a crash
// leaves behind, completed, is what STOP at that moment would have written.
#include "recording/recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "run_fixture.h"

namespace kuvo::recording {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Concat;
using testing::Of;
using testing::ReadBytes;
using testing::RecordingRun;

fs::path FreshDir(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / "recovery" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Where two byte strings first differ, and their sizes: readable instead of a dump.
std::string Difference(const Bytes& a, const Bytes& b) {
  if (a == b) return "";
  const size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(at);
}

// Where each block of a stream begins.
std::vector<size_t> LeadOffsets(const Bytes& bytes) {
  std::vector<size_t> at;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (stream::IsLead(bytes[i])) at.push_back(i);
  }
  return at;
}

// The first block boundary at or after from that follows a data block of the right length: a
// block cut short by the line and one cut short by a crash look alike at the end of a file.
size_t BehindAWholeDataBlock(const Bytes& bytes, size_t from) {
  const std::vector<size_t> leads = LeadOffsets(bytes);
  for (size_t i = 1; i < leads.size(); ++i) {
    if (leads[i] >= from && leads[i] - leads[i - 1] == 13 &&
        bytes[leads[i - 1]] != stream::kGpsLead)
      return leads[i];
  }
  return bytes.size();
}

struct Scenario {
  const char* name;
  sim::SimOptions options;
  int32_t plotSeconds;
};

std::vector<Scenario> Scenarios() {
  sim::SimOptions gps;
  sim::SimOptions late;  // the placeholder is patched at completion
  late.GpsLockAfter = 12;
  sim::SimOptions header;  // the recorder's own header, sent in the first window
  header.Header = true;
  header.BootLines = true;
  sim::SimOptions faulty;
  faulty.Fault = {.LostByte = 0.003,
                  .ExtraByte = 0.003,
                  .ShortBlock = 0.003,
                  .MissingSecond = 0.02,
                  .GpsWithoutTm = 0.02};
  faulty.GpsLockAfter = 5;
  return {{"gps", gps, 8},
          {"late_gps", late, 4},
          {"recorder_header", header, 8},
          {"faulty", faulty, 2}};
}

TEST(RecoveryTest, SyncedBytesAreOnDiskAndTheRecordingEndsAsWithoutSyncing) {
  // Synced every few hundred bytes, across the settling of the head (the placeholder and a
  // header of another length move what was written): the file on disk is always the head and
  // every byte recorded so far, and the completed file is the one a run without syncs writes.
  for (const Scenario& c : Scenarios()) {
    sim::Simulator simulator(c.options);
    const Bytes capture = simulator.Generate(30);
    const size_t recordFrom = simulator.Preamble().size();

    RecordingRun plain(FreshDir(std::string("plain_") + c.name));
    plain.Start({2026, 12, 14, 9, 8, 7}, c.plotSeconds);
    plain.Feed(capture);
    ASSERT_TRUE(plain.Stop());

    RecordingRun synced(FreshDir(std::string("synced_") + c.name));
    synced.Start({2026, 12, 14, 9, 8, 7}, c.plotSeconds);
    for (size_t at = 0; at < capture.size(); at += 331) {
      const size_t to = std::min(capture.size(), at + 331);
      synced.Feed(Bytes(capture.begin() + at, capture.begin() + to));
      synced.file.Sync();
      if (to <= recordFrom) continue;
      const Bytes disk = ReadBytes(synced.dir / kStreamFileName);
      // A lead byte is recorded with its block, once the next byte is there; a time shift's
      // first byte with its second.
      const size_t pending =
          stream::IsLead(capture[to - 1]) || capture[to - 2] == stream::kShiftLead ? 1 : 0;
      const Bytes recorded(capture.begin() + recordFrom, capture.begin() + to - pending);
      ASSERT_GE(disk.size(), recorded.size()) << c.name << " at " << to;
      EXPECT_EQ(disk[0], 0xF0) << c.name;
      EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), disk.end() - recorded.size()))
          << c.name << " at " << to;
    }
    ASSERT_TRUE(synced.Stop());
    EXPECT_EQ(Difference(synced.Written(), plain.Written()), "") << c.name;
  }
}

TEST(RecoveryTest, ACrashLeftoverIsCompletedAsStopWouldHaveCompletedIt) {
  for (const Scenario& c : Scenarios()) {
    sim::Simulator simulator(c.options);
    const Bytes capture = simulator.Generate(25);
    // Cut at a block boundary in the first window, and later ones.
    for (size_t from : {capture.size() / 20, capture.size() / 2, capture.size() - 200}) {
      const size_t cut = BehindAWholeDataBlock(capture, from);
      const Bytes part(capture.begin(), capture.begin() + cut);
      RecordingRun stopped(FreshDir(std::string("stopped_") + c.name));
      stopped.Start({2026, 12, 14, 9, 8, 7}, c.plotSeconds);
      stopped.Feed(part);
      ASSERT_TRUE(stopped.Stop());

      RecordingRun crashed(FreshDir(std::string("crashed_") + c.name));
      crashed.Start({2026, 12, 14, 9, 8, 7}, c.plotSeconds);
      crashed.Feed(part);
      crashed.file.Sync();
      const fs::path after = FreshDir(std::string("after_") + c.name);
      fs::copy_file(crashed.dir / kStreamFileName, after / kStreamFileName);  // what the crash left

      const Recovery r = RecoverLeftover(after);
      ASSERT_EQ(r.What, Recovery::Kind::kRecovered) << c.name << " " << r.Reason;
      Bytes expected = stopped.Written();
      if (!stopped.s.GpsTimeSeen) {
        // No GPS time yet: the start is the PC's clock, which the leftover knows only from when
        // it was last written. Everything else is the same.
        const Bytes recovered = ReadBytes(r.Final);
        const std::string header(recovered.begin() + 1,
                                 recovered.begin() + 1 + stopped.s.HeaderLength());
        const size_t time = header.find("S_TIME=") + 1 + 7;
        std::copy(recovered.begin() + time, recovered.begin() + time + 25, expected.begin() + time);
        EXPECT_EQ(r.Final.extension(), stopped.file.FinalPath().extension());
      } else {
        EXPECT_EQ(r.Final.filename(), stopped.file.FinalPath().filename())
            << c.name << " cut " << cut;
      }
      EXPECT_EQ(Difference(ReadBytes(r.Final), expected), "") << c.name << " cut " << cut;
      EXPECT_FALSE(fs::exists(after / kStreamFileName));
    }
  }
}

TEST(RecoveryTest, ABlockCutShortOrACompletionUnderWayIsTakenOff) {
  sim::Simulator simulator({});
  const Bytes capture = simulator.Generate(5);
  const std::vector<size_t> leads = LeadOffsets(capture);
  const size_t boundary = leads[leads.size() - 10];
  RecordingRun stopped(FreshDir("cut_stopped"));
  stopped.Start();
  stopped.Feed(Bytes(capture.begin(), capture.begin() + boundary));
  ASSERT_TRUE(stopped.Stop());
  const Bytes expected = stopped.Written();

  // The next block only begun; the stop's end block written but the file not yet named; the
  // whole completion done but not the renaming.
  RecordingRun crashed(FreshDir("cut_crashed"));
  crashed.Start();
  crashed.Feed(Bytes(capture.begin(), capture.begin() + boundary + 5));
  crashed.file.Sync();
  const Bytes partBlock = ReadBytes(crashed.dir / kStreamFileName);
  const Bytes withoutEnd(partBlock.begin(), partBlock.end() - 5);
  const Bytes endBlock(expected.end() - 57, expected.end());
  for (const Bytes& leftover : {partBlock, Concat({withoutEnd, endBlock}), expected}) {
    const fs::path dir = FreshDir("cut_after");
    std::ofstream(dir / kStreamFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(leftover.data()),
               static_cast<std::streamsize>(leftover.size()));
    const Recovery r = RecoverLeftover(dir);
    ASSERT_EQ(r.What, Recovery::Kind::kRecovered) << r.Reason;
    EXPECT_EQ(Difference(ReadBytes(r.Final), expected), "");
  }
}

TEST(RecoveryTest, WhatIsNoRecordingOrIsInUseIsLeftAsItIs) {
  const fs::path dir = FreshDir("not_ours");
  EXPECT_EQ(RecoverLeftover(dir).What, Recovery::Kind::kNothing);

  std::ofstream(dir / kStreamFileName);  // empty: removed
  EXPECT_EQ(RecoverLeftover(dir).What, Recovery::Kind::kNothing);
  EXPECT_FALSE(fs::exists(dir / kStreamFileName));

  std::ofstream(dir / kStreamFileName, std::ios::binary) << "left over";
  Recovery r = RecoverLeftover(dir);
  EXPECT_EQ(r.What, Recovery::Kind::kSetAside);
  EXPECT_EQ(r.Final.filename(), "streamdat-1.bin");
  EXPECT_EQ(ReadBytes(r.Final), Of("left over"));

  // A recording that another program is writing is never touched, and no run takes its name.
  RecordingRun writing(dir);
  writing.Start();
  writing.Feed(sim::Simulator({}).Generate(2));
  writing.file.Sync();
  const Bytes before = ReadBytes(dir / kStreamFileName);
  EXPECT_EQ(RecoverLeftover(dir).What, Recovery::Kind::kInUse);
  stream::StreamState other;
  DataFile second(other, dir);
  other.SaveStream = true;
  EXPECT_FALSE(second.OpenDataFile());
  EXPECT_EQ(second.OpenFailure(), "streamdat.bin is being written by another program");
  EXPECT_EQ(ReadBytes(dir / kStreamFileName), before);
  ASSERT_TRUE(writing.Stop());
}

}  // namespace
}  // namespace kuvo::recording
