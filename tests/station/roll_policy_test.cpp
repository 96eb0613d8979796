// Where a station's recording is rolled: at the GPS block that opens a day or an hour.
#include "station/roll_policy.h"

#include <gtest/gtest.h>

namespace kuvo::station {
namespace {

constexpr int64_t kMidnight = 1'797'379'200;  // 2026-12-16 00:00:00 UTC
constexpr uint8_t kGps = 0xA0, kData = 0x80, kMark = 0x90, kShift = 0xB0;

TEST(RollPolicyTest, TheGpsBlockOfTheFirstSecondOfAPeriodOpensTheNextFile) {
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
    EXPECT_EQ(p.RollAt(kGps), c.due) << c.lastTime;
  }
}

TEST(RollPolicyTest, AFileThatBeganAtTheBoundaryIsNotRolledAgain) {
  RollPolicy p(RollPeriod::kDay);
  p.FileStarted();
  p.TimeMessage(kMidnight);
  p.TimeMessage(kMidnight + 1);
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

TEST(RollPolicyTest, AHangUpRollsAtTheNextBlock) {
  RollPolicy p(RollPeriod::kDay);
  p.FileStarted();
  p.TimeMessage(kMidnight + 100);
  p.Request();
  EXPECT_TRUE(p.RollAt(kShift));
  p.FileStarted();
  EXPECT_FALSE(p.RollAt(kShift));
}

}  // namespace
}  // namespace kuvo::station
