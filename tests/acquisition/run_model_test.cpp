// A run whose port goes away and comes back, one that waits for its port from the start, a
// recording that reaches the disk while it is made, and recordings rolled in the stream.
#include <gtest/gtest.h>

#include "acquisition/run_texts.h"
#include "recording/recovery.h"
#include "run_fixture.h"

namespace kuvo::acquisition {
namespace {

using testing::Bytes;
using testing::ReadText;
using testing::RunFixture;

std::string Tail(const std::string& text, size_t n) {
  return text.substr(text.size() - std::min(n, text.size()));
}

TEST(RunModelTest, ALostPortIsAwaitedAndTheRunGoesOnIntoANewFileWhenItComesBack) {
  RunFixture f("reconnect");
  f.Start();
  const Bytes before = f.Seconds(5);
  f.Feed(before);
  f.run.PortFailed("the port was disconnected");

  // The run ended as STOP ends it: recording complete and named, port and lists closed.
  ASSERT_EQ(f.events.Recordings.size(), 1u);
  const std::string first = ReadText(f.events.Recordings[0]);
  EXPECT_EQ(f.events.Recordings[0].filename(), "12151200.000");
  EXPECT_EQ(first.back(), '\xEF');
  EXPECT_NE(first.find(std::string(before.begin(), before.end())), std::string::npos);
  EXPECT_FALSE(f.port.IsOpen);
  EXPECT_EQ(f.events.Lost, std::vector<std::string>{"the port was disconnected"});
  // Waiting for it, in yellow; the window keeps its STOP.
  EXPECT_EQ(f.run.State(), RunState::kReconnecting);
  EXPECT_EQ(f.events.Stopped, 0);
  EXPECT_EQ(f.run.StatusText(),
            " Port lost: the port was disconnected - waiting for the port to come back... ");
  EXPECT_EQ(f.run.StatusTone(), Tone::kYellow);

  // Looked for under its stable name, once a second, until it is there.
  f.watch.There = false;
  for (int i = 0; i < 3; ++i) f.timers.RunWaiting();
  EXPECT_EQ(f.watch.Looked, std::vector<std::string>(3, "/dev/serial/by-id/usb-KUVO-ttyUSB0"));
  EXPECT_EQ(f.run.State(), RunState::kReconnecting);
  // Back, but not yet to be opened: still waiting.
  f.watch.There = true;
  f.port.Failure = "Device or resource busy";
  f.timers.RunWaiting();
  EXPECT_EQ(f.run.State(), RunState::kReconnecting);
  f.port.Failure.reset();
  f.millis += 9'000;  // twelve seconds without data, in all, when the stream comes back
  f.timers.RunWaiting();
  ASSERT_EQ(f.run.State(), RunState::kWaiting);
  EXPECT_EQ(f.port.Opened.back(), "/dev/serial/by-id/usb-KUVO-ttyUSB0");

  Bytes lost;
  f.recorder.NextSecond(lost);  // what the line carried meanwhile is not there
  Bytes after = f.Seconds(3);
  f.Feed(after);
  EXPECT_EQ(f.run.State(), RunState::kStreaming);
  f.run.Stop();
  ASSERT_EQ(f.events.Recordings.size(), 2u);
  EXPECT_EQ(f.events.Recordings[1].filename(), "12151200-1.000");
  EXPECT_NE(ReadText(f.events.Recordings[1]).find(std::string(after.begin(), after.end())),
            std::string::npos);

  // The error list goes on: the gap between the two runs stands in it, between their lines.
  const std::string errors = ReadText(f.dir / "error.csv");
  EXPECT_NE(errors.find("12:00:04 ; 12; gap\r\n"), std::string::npos) << errors;
  // The first run's lines are kept.
  EXPECT_EQ(ReadText(f.dir / "shift.csv").find("12:00:00; "), 0u);
}

TEST(RunModelTest, StopWhileThePortIsAwaitedGivesUp) {
  RunFixture f("give_up");
  f.Start();
  f.Feed(f.Seconds(2));
  f.run.PortFailed("Input/output error");
  f.watch.There = false;
  f.run.Stop();
  EXPECT_EQ(f.run.State(), RunState::kReady);
  EXPECT_EQ(f.events.Stopped, 1);
  f.watch.There = true;
  f.timers.RunPending();  // the pending look finds nothing to do
  EXPECT_EQ(f.run.State(), RunState::kReady);
  EXPECT_EQ(f.port.Opened.size(), 1u);
}

TEST(RunModelTest, APortNotThereAtTheStartIsAwaitedWhenAsked) {
  RunOptions options;
  options.AwaitMissingPort = true;
  RunFixture f("missing_at_start", options);
  f.port.Failure = "No such file or directory";
  f.watch.There = false;
  f.Start();
  EXPECT_EQ(f.run.State(), RunState::kReconnecting);
  EXPECT_EQ(f.run.StatusText(),
            " Port not there: No such file or directory - waiting for the port to come back... ");
  EXPECT_FALSE(f.run.TakeMessage());
  f.watch.There = true;
  f.port.Failure.reset();
  f.timers.RunWaiting();
  ASSERT_EQ(f.run.State(), RunState::kWaiting);
  f.Feed(f.Seconds(2));
  f.run.Stop();
  EXPECT_EQ(ReadText(f.dir / "error.csv").find("gap"), std::string::npos);  // no run before it

  // A window is told at once instead.
  RunFixture w("missing_window");
  w.port.Failure = "No such file or directory";
  w.Start();
  EXPECT_EQ(w.run.State(), RunState::kOpenFailed);
  EXPECT_EQ(w.run.TakeMessage(), "The port could not be opened: No such file or directory");
}

TEST(RunModelTest, APortThatAnotherProgramHoldsIsAwaitedUntilItIsFree) {
  RunOptions options;
  options.AwaitMissingPort = true;
  RunFixture f("held_at_start", options);
  f.port.Failure = "/dev/ttyUSB0 is in use by QuorMonitor (process 4711)";
  f.port.Held = true;
  f.watch.There = false;  // held: not usable for a reconnect either
  f.Start();
  EXPECT_EQ(f.run.State(), RunState::kReconnecting);
  ASSERT_EQ(f.events.Statuses.size(), 1u);  // said once
  EXPECT_EQ(f.run.StatusText(),
            " Port not usable: /dev/ttyUSB0 is in use by QuorMonitor (process 4711) - waiting for "
            "the port to be free... ");
  for (int i = 0; i < 3; ++i) f.timers.RunWaiting();
  EXPECT_EQ(f.events.Statuses.size(), 1u);
  EXPECT_EQ(f.port.Opened.size(), 1u);  // not opened again while it is held
  f.watch.There = true;
  f.port.Failure.reset();
  f.timers.RunWaiting();
  EXPECT_EQ(f.run.State(), RunState::kWaiting);
  f.run.Stop();
}

TEST(RunModelTest, EveryTickPutsWhatWasRecordedOnDisk) {
  // Within the first plot window, before any flush point: a crash after the tick loses nothing.
  RunFixture f("tick");
  f.Start();
  const Bytes bytes = f.Seconds(3);
  f.Feed(bytes);
  f.run.Tick();
  const std::string disk = ReadText(f.dir / recording::kStreamFileName);
  const size_t pending = stream::IsLead(bytes.back()) ? 1 : 0;  // recorded with its block
  EXPECT_EQ(Tail(disk, bytes.size() - pending), std::string(bytes.begin(), bytes.end() - pending));
  EXPECT_NE(ReadText(f.dir / "shift.csv").find("; shift\r\n"), std::string::npos);
}

TEST(RunModelTest, ALeftoverIsCompletedBeforeTheRunOpensItsFile) {
  RunFixture crashed("leftover");
  crashed.Start();
  crashed.Feed(crashed.Seconds(4));
  crashed.run.Tick();
  const std::filesystem::path leftover = testing::FreshDir("leftover_after");
  std::filesystem::copy_file(crashed.dir / recording::kStreamFileName,
                             leftover / recording::kStreamFileName);

  RunFixture f("leftover_after_run");
  std::filesystem::copy_file(leftover / recording::kStreamFileName,
                             f.dir / recording::kStreamFileName);
  f.Start();
  ASSERT_EQ(f.events.Leftovers.size(), 1u);
  EXPECT_EQ(f.events.Leftovers[0].What, recording::Recovery::Kind::kRecovered);
  EXPECT_EQ(f.events.Leftovers[0].Final.filename(), "12151200.000");
  EXPECT_EQ(texts::RecoveryText(f.events.Leftovers[0]),
            " Unfinished recording completed as 12151200.000 ");
  f.Feed(f.Seconds(2));
  f.run.Stop();
  EXPECT_EQ(f.events.Recordings.back().filename(), "12151200-1.000");
}

TEST(RunModelTest, ARollEndsOneRecordingAsStopAndTheNextTakesTheRestOfTheStream) {
  // Rolled at the lead byte of the GPS block of 12:00:10, in the run's second plot window.
  RunFixture f("roll");
  f.Start();
  int gpsBlocks = 0;
  f.events.OnBlock = [&](uint8_t lead) {
    if (lead == stream::kGpsLead && ++gpsBlocks == 11) {
      EXPECT_TRUE(f.run.RollRecording());
    }
  };
  const Bytes bytes = f.Seconds(20);
  f.Feed(bytes);
  f.run.Stop();
  ASSERT_EQ(f.events.Recordings.size(), 2u);
  EXPECT_EQ(f.events.Recordings[0].filename(), "12151200.000");
  EXPECT_EQ(f.events.Recordings[1].filename(), "12151200-1.000");
  const std::string a = ReadText(f.events.Recordings[0]), b = ReadText(f.events.Recordings[1]);
  EXPECT_NE(b.find(";S_TIME=12:00:10;"), std::string::npos);
  EXPECT_NE(a.find("E_TIME=12:00:09;"), std::string::npos);

  // The first is what STOP at that block would have written; the two streams together are
  // every byte once.
  const size_t cut =
      std::string(bytes.begin(), bytes.end())
          .find(std::string(1, '\xA0') + sim::GpsBlockText({}, 1'797'336'010, false));
  ASSERT_NE(cut, std::string::npos);
  RunFixture stopped("roll_stopped");
  stopped.Start();
  stopped.Feed(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut) + 1));
  stopped.run.Stop();
  EXPECT_EQ(ReadText(stopped.events.Recordings[0]), a);
  const size_t headA = a.find('\x90'), headB = b.find('\xA0');
  const std::string joined =
      a.substr(headA, a.size() - 57 - headA) + b.substr(headB, b.size() - 57 - headB);
  const size_t pending = stream::IsLead(bytes.back()) ? 1 : 0;
  EXPECT_EQ(joined, std::string(bytes.begin(), bytes.end() - pending));
}

}  // namespace
}  // namespace kuvo::acquisition
