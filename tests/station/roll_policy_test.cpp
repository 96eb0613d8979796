// Where a station's recording is rolled: at the second mark that opens a GPS day or hour, once
// the GPS time is confirmed by the next, never at one bad time message or at the computer's
// day, and for a hang-up only behind a dated second.
#include "station/roll_policy.h"

#include <gtest/gtest.h>

namespace kuvo::station {
namespace {

constexpr int64_t kMidnight = 1'797'379'200;  // 2026-12-16 00:00:00 UTC
constexpr uint8_t kGps = 0xA0, kData = 0x80, kMark = 0x90, kShift = 0xB0;

// One second as the stream brings it: its mark, its GPS block (with the time message of `utc`,
// or none), its shift block and data blocks. Returns whether any of its blocks rolled the file.
bool Second(RollPolicy& p, std::optional<int64_t> utc) {
  bool roll = p.RollAt(kMark);
  roll = p.RollAt(kGps) || roll;
  if (utc) p.TimeMessage(*utc);
  roll = p.RollAt(kShift) || roll;
  for (int i = 0; i < 3; ++i) roll = p.RollAt(kData) || roll;
  if (roll) p.FileStarted();
  return roll;
}

// The seconds [from, to) with their time messages; the second at which the file rolled, or -1.
int64_t Seconds(RollPolicy& p, int64_t from, int64_t to) {
  int64_t rolled = -1;
  for (int64_t t = from; t < to; ++t) {
    if (Second(p, t) && rolled < 0) rolled = t;
  }
  return rolled;
}

TEST(RollPolicyTest, TheMarkOfTheFirstSecondOfAPeriodOpensTheNextFile) {
  struct Case {
    RollPeriod period;
    int64_t from, to;
    int64_t rolledAt;  // -1: not rolled
  } cases[] = {{RollPeriod::kDay, kMidnight - 5, kMidnight + 5, kMidnight},
               {RollPeriod::kDay, kMidnight - 3605, kMidnight - 3595, -1},
               {RollPeriod::kHour, kMidnight - 3605, kMidnight - 3595, kMidnight - 3600},
               // a file that began at the boundary is not rolled again
               {RollPeriod::kDay, kMidnight, kMidnight + 10, -1}};
  for (const Case& c : cases) {
    RollPolicy p(c.period);
    p.FileStarted();
    EXPECT_EQ(Seconds(p, c.from, c.to), c.rolledAt) << c.from;
  }
}

TEST(RollPolicyTest, AMissingMarkMovesTheRollToTheGpsBlockOfThatSecond) {
  RollPolicy p(RollPeriod::kDay);
  p.FileStarted();
  Seconds(p, kMidnight - 5, kMidnight);
  EXPECT_FALSE(p.RollAt(kData));
  EXPECT_TRUE(p.RollAt(kGps));  // the mark of 00:00:00 was lost
}

TEST(RollPolicyTest, OneBadTimeMessageNeverRollsAFile) {
  // Noon, and one message that says the day is over (or a day later): no roll, and the next
  // messages, which it does not confirm, none either.
  for (const int64_t bad : {kMidnight - 1, kMidnight + 86'399, kMidnight - 86'400 + 7}) {
    RollPolicy p(RollPeriod::kDay);
    p.FileStarted();
    const int64_t noon = kMidnight - 12 * 3600;
    EXPECT_EQ(Seconds(p, noon, noon + 10), -1);
    EXPECT_FALSE(Second(p, bad)) << bad;
    EXPECT_EQ(Seconds(p, noon + 11, noon + 20), -1) << bad;
  }
}

TEST(RollPolicyTest, TheGpsDayNotTheComputersDecidesTheFile) {
  // The computer's clock says the day before; the file's first GPS time is after midnight: the
  // GPS day is the file's, nothing rolls until the GPS's next midnight.
  RollPolicy p(RollPeriod::kDay);
  p.FileStarted();
  p.ClockTime(kMidnight - 30);
  EXPECT_EQ(Seconds(p, kMidnight + 20, kMidnight + 40), -1);
  p.ClockTime(kMidnight - 10);  // the clock is not asked once there is GPS time
  EXPECT_EQ(Seconds(p, kMidnight + 40, kMidnight + 50), -1);
  EXPECT_EQ(Seconds(p, kMidnight + 86'395, kMidnight + 86'405), kMidnight + 86'400);
}

TEST(RollPolicyTest, WithoutGpsTimeTheClockRollsAtTheNextDataBlock) {
  RollPolicy p(RollPeriod::kHour);
  p.FileStarted();
  p.ClockTime(kMidnight - 1);
  EXPECT_FALSE(p.RollAt(kMark));
  p.ClockTime(kMidnight + 1);
  EXPECT_FALSE(p.RollAt(kShift));
  EXPECT_TRUE(p.RollAt(kMark));
  EXPECT_TRUE(p.RollAt(kData));
  p.FileStarted();
  p.ClockTime(kMidnight + 2);
  EXPECT_FALSE(p.RollAt(kData));
}

TEST(RollPolicyTest, TheFirstGpsTimeDecidesTheDayOfAFileTheClockDatedBeforeIt) {
  // The computer's clock a day and more off: its tick came before the stream's first time.
  RollPolicy p(RollPeriod::kDay);
  p.FileStarted();
  p.ClockTime(kMidnight - 3 * 86'400);
  p.ClockTime(kMidnight - 2 * 86'400);  // it even passed a midnight
  p.TimeMessage(kMidnight + 100);
  for (uint8_t lead : {kData, kMark, kGps, kShift, kData}) EXPECT_FALSE(p.RollAt(lead));
  p.TimeMessage(kMidnight + 101);
  EXPECT_FALSE(p.RollAt(kMark));
  // Its own midnight rolls it as any other.
  p.TimeMessage(kMidnight + 86'398);
  EXPECT_FALSE(p.RollAt(kMark));
  p.TimeMessage(kMidnight + 86'399);
  EXPECT_TRUE(p.RollAt(kMark));
}

TEST(RollPolicyTest, AHangUpRollsAtTheNextMarkOnceTheFileHoldsADatedSecond) {
  RollPolicy p(RollPeriod::kDay);
  p.FileStarted();
  p.Request();  // a file that has no time message yet is not ended, however often asked
  for (uint8_t lead : {kMark, kData, kGps, kShift, kData}) EXPECT_FALSE(p.RollAt(lead));
  p.Request();
  EXPECT_FALSE(Second(p, kMidnight + 100));  // the first time message: not confirmed yet
  EXPECT_FALSE(Second(p, kMidnight + 101));  // confirmed: the roll waits for the next mark
  // Confirmed by now: the next mark ends the file.
  EXPECT_FALSE(p.RollAt(kData));
  EXPECT_TRUE(p.RollAt(kMark));
  p.FileStarted();
  p.Request();
  EXPECT_FALSE(p.RollAt(kMark));
}

TEST(RollPolicyTest, WithoutGpsTimeAHangUpRollsBehindAWholeSecond) {
  RollPolicy p(RollPeriod::kDay);
  p.FileStarted();
  p.ClockTime(kMidnight + 100);
  p.Request();
  EXPECT_FALSE(p.RollAt(kMark));  // the file's first mark
  EXPECT_FALSE(p.RollAt(kData));
  EXPECT_TRUE(p.RollAt(kMark));
}

}  // namespace
}  // namespace kuvo::station
