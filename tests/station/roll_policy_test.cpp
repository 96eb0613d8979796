// Where a station's recording is rolled: at the second mark that opens a day or an hour, and
// for a hang-up only behind a dated second.
#include "station/roll_policy.h"

#include <gtest/gtest.h>

namespace kuvo::station {
namespace {

constexpr int64_t kMidnight = 1'797'379'200;  // 2026-12-16 00:00:00 UTC
constexpr uint8_t kGps = 0xA0, kData = 0x80, kMark = 0x90, kShift = 0xB0;

TEST(RollPolicyTest, TheMarkOfTheFirstSecondOfAPeriodOpensTheNextFile) {
  struct Case {
    RollPeriod period;
    int64_t lastTime;  // the last time message before the boundary
    bool due;
  } cases[] = {{RollPeriod::kDay, kMidnight - 1, true},
               {RollPeriod::kDay, kMidnight - 2, false},
               {RollPeriod::kDay, kMidnight - 3600 - 1, false},
               {RollPeriod::kHour, kMidnight - 3600 - 1, true},
               // the file began in the day before, its block was missed
               {RollPeriod::kDay, kMidnight, true}};
  for (const Case& c : cases) {
    RollPolicy p(c.period);
    p.FileStarted();
    p.TimeMessage(c.lastTime == kMidnight ? kMidnight - 10 : c.lastTime - 5);
    p.TimeMessage(c.lastTime);
    EXPECT_FALSE(p.RollAt(kData));
    EXPECT_FALSE(p.RollAt(kShift));
    EXPECT_EQ(p.RollAt(kMark), c.due) << c.lastTime;
    // Without its mark (a lost block), the GPS block of that second opens the file.
    EXPECT_EQ(p.RollAt(kGps), c.due) << c.lastTime;
  }
}

TEST(RollPolicyTest, AFileThatBeganAtTheBoundaryIsNotRolledAgain) {
  RollPolicy p(RollPeriod::kDay);
  p.FileStarted();
  p.TimeMessage(kMidnight);
  p.TimeMessage(kMidnight + 1);
  EXPECT_FALSE(p.RollAt(kMark));
  EXPECT_FALSE(p.RollAt(kGps));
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
  p.TimeMessage(kMidnight + 86'399);
  EXPECT_TRUE(p.RollAt(kMark));
}

TEST(RollPolicyTest, AHangUpRollsAtTheNextMarkOnceTheFileHoldsADatedSecond) {
  RollPolicy p(RollPeriod::kDay);
  p.FileStarted();
  p.Request();  // a file that has no time message yet is not ended, however often asked
  for (uint8_t lead : {kMark, kData, kGps, kShift, kData}) EXPECT_FALSE(p.RollAt(lead));
  p.Request();
  p.TimeMessage(kMidnight + 100);
  EXPECT_FALSE(p.RollAt(kData));
  EXPECT_FALSE(p.RollAt(kShift));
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
