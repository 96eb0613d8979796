// The headless event loop: timers in order, descriptors served and dropped, signals brought
// onto the loop, Quit.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/loop/poll_loop.h"

namespace kuvo::platform {
namespace {

using std::chrono::milliseconds;

TEST(PollLoopTest, TimersRunInOrderOfDueTimeAndQuitEndsTheRun) {
  PollLoop loop;
  std::vector<std::string> ran;
  loop.After(30, [&] { ran.push_back("30"); });
  loop.After(10, [&] { ran.push_back("10a"); });
  loop.After(10, [&] { ran.push_back("10b"); });
  loop.After(0, [&] {
    ran.push_back("0");
    // A task that schedules another without delay does not starve the loop: it runs later.
    loop.After(0, [&] { ran.push_back("0 again"); });
  });
  loop.After(50, [&] { loop.Quit(7); });
  loop.After(60, [&] { ran.push_back("after quit"); });
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_EQ(ran, (std::vector<std::string>{"0", "0 again", "10a", "10b", "30"}));
  // The loop can run again; what was left waits for it.
  loop.After(30, [&] { loop.Quit(); });
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(ran.back(), "after quit");
}

TEST(PollLoopTest, ReadyDescriptorsAreServedUntilUnwatched) {
  PollLoop loop;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  int calls = 0;
  PollLoop::WatchId id = loop.WatchRead(fds[0], [&] {
    char buffer[16];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    if (++calls == 2) loop.Unwatch(id);  // from inside its own callback
  });
  EXPECT_FALSE(loop.RunOnce(milliseconds(0)));  // nothing to read yet
  ASSERT_EQ(::write(fds[1], "ab", 2), 2);
  EXPECT_TRUE(loop.RunOnce(milliseconds(1000)));
  ASSERT_EQ(::write(fds[1], "cd", 2), 2);
  EXPECT_TRUE(loop.RunOnce(milliseconds(1000)));
  ASSERT_EQ(::write(fds[1], "ef", 2), 2);
  EXPECT_FALSE(loop.RunOnce(milliseconds(20)));  // unwatched: left unread
  EXPECT_EQ(got, "abcd");
  EXPECT_EQ(calls, 2);

  // A descriptor closed while watched is dropped instead of being served forever.
  int closedCalls = 0;
  loop.WatchRead(fds[0], [&] { ++closedCalls; });
  ::close(fds[0]);
  ::close(fds[1]);
  loop.RunOnce(milliseconds(0));
  EXPECT_FALSE(loop.RunOnce(milliseconds(0)));
  EXPECT_EQ(closedCalls, 0);
}

TEST(PollLoopTest, SignalsAreHandledOnTheLoopAndGivenBackAfterwards) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &before), 0);
  {
    PollLoop loop;
    std::vector<int> handled;
    loop.OnSignal(SIGHUP, [&] { handled.push_back(SIGHUP); });
    loop.OnSignal(SIGTERM, [&] {
      handled.push_back(SIGTERM);
      loop.Quit(3);
    });
    loop.After(0, [] { ::raise(SIGHUP); });
    loop.After(20, [] { ::raise(SIGTERM); });
    EXPECT_EQ(loop.Run(), 3);
    EXPECT_EQ(handled, (std::vector<int>{SIGHUP, SIGTERM}));
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace kuvo::platform
