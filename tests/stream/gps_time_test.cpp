// Day numbers, TAIP checksums and moving GPS texts in time.
#include "stream/gps_time.h"

#include <gtest/gtest.h>

#include "sim/simulator.h"

namespace kuvo::stream {
namespace {

// Day numbers count from 1. 1 March is 31 + 28 + 1 = 60, or 61 in leap year 12. Month 13 takes the
// fallback: 12 * 30 + 5 + 1 = 366.
TEST(DayOfYearTest, GregorianDaysWithTwoDigitLeapYears) {
  struct Case {
    uint16_t day, month, year, expected;
  } cases[] = {
      {1, 1, 11, 1},   {29, 2, 12, 60},  {1, 3, 11, 60},  {1, 3, 12, 61},
      {31, 12, 11, 365}, {31, 12, 12, 366}, {11, 11, 11, 315},
      {5, 13, 12, 366},  // outside 1..12: 30-day months, plus the leap day
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayOfYear(c.day, c.month, c.year), c.expected) << c.day << "." << c.month << "." << c.year;
  }
}

TEST(DateOfDayTest, InverseOfDayOfYearAndZeroOutsideTheYear) {
  // One common year and one leap year, each day there and back. Outside the year both day and
  // month are 0, which marks "no date"; so 366 is valid for year 12 but not for 11.
  for (uint16_t year : {11, 12}) {
    for (uint16_t n = 1; n <= (year == 12 ? 366 : 365); ++n) {
      DayMonth d = DateOfDay(n, year);
      ASSERT_EQ(DayOfYear(d.Day, d.Month, year), n);
    }
  }
  EXPECT_EQ(DateOfDay(366, 11).Day, 0);
  EXPECT_EQ(DateOfDay(366, 11).Month, 0);
  EXPECT_EQ(DateOfDay(0, 11).Month, 0);
  EXPECT_EQ(DateOfDay(367, 12).Month, 0);
}

// Each checksum covers its message from the start up to its own two digits: characters 0 to 35
// with the digits at 36, and 39 to 72 with the digits at 73.
TEST(TaipChecksumTest, MatchesThePlaceholderMessages) {
  std::string_view text = kGpsTemplateText;
  EXPECT_EQ(TaipChecksum(text.substr(0, 36)), "79");
  EXPECT_EQ(TaipChecksum(text.substr(39, 34)), "61");
}

TEST(ShiftGpsTextTest, TwentySecondsBackCrossesIntoThePreviousDay) {
  std::string text(kGpsTemplateText);
  GpsClock clock{"00015", "15", "11", "11", "11", "00", "00", "00"};
  // A positive count moves the time back. GPS time goes from 15 to -5, which wraps to 86395, while
  // UTC goes from 00:00:00 to 23:59:40 and takes the date with it. Clock and text are both
  // changed, and both checksums are made anew.
  ShiftGpsText(text, clock, 20);
  EXPECT_EQ(clock.TimeOfDay, "86395");
  EXPECT_EQ(clock.Hour + ":" + clock.Minute + ":" + clock.Second, "23:59:40");
  EXPECT_EQ(clock.Day + "." + clock.Month, "10.11");
  EXPECT_EQ(text.substr(4, 5), "86395");
  EXPECT_EQ(text.substr(43, 6), "235940");
  EXPECT_EQ(text.substr(52, 4), "1011");
  EXPECT_EQ(text.substr(36, 2), TaipChecksum(text.substr(0, 36)));
  EXPECT_EQ(text.substr(73, 2), TaipChecksum(text.substr(39, 34)));
  EXPECT_EQ(text.size(), 76u);
}

TEST(ShiftGpsTextTest, ForwardByNegativeSeconds) {
  std::string text(kGpsTemplateText);
  GpsClock clock{"00015", "15", "11", "11", "11", "00", "00", "00"};
  ShiftGpsText(text, clock, -5);  // negative: later
  EXPECT_EQ(clock.TimeOfDay, "00020");
  EXPECT_EQ(clock.Hour + clock.Minute + clock.Second, "000005");
}

TEST(ShiftGpsTextTest, DatesCarryAcrossNewYear) {
  // UTC seconds of the texts' times: days since 1 January 2000, and seconds into the day.
  constexpr int64_t kDay = 86'400, k2000 = 10'957 * kDay;
  // n is subtracted from utc. Day 9862 is 1 January 2027 (27 * 365 days and 7 leap days), so 5
  // seconds into it less 20 is 23:59:45 on 31 December 2026. Day 4443 is 1 March 2012, and one
  // second earlier must be 29 February.
  struct Case {
    int64_t utc;
    int32_t n;
    const char* date;  // DD.MM.YY after the move
    const char* time;
    const char* year;  // the text's four-digit year
  } cases[] = {
      {k2000 + 9862 * kDay + 5, 20, "31.12.26", "23:59:45", "2026"},          // 1 Jan 2027, back
      {k2000 + 9861 * kDay + 86'395, -10, "01.01.27", "00:00:05", "2027"},    // 31 Dec 2026, on
      {k2000 + 1, 2, "31.12.99", "23:59:59", "1999"},                         // the last century
      {k2000 + 4443 * kDay, 1, "29.02.12", "23:59:59", "2012"},               // 1 March, leap year
      {k2000 + 9862 * kDay + 5, 400 * kDay, "27.11.25", "00:00:05", "2025"},  // over a year back
  };
  for (const Case& c : cases) {
    std::string text = sim::GpsBlockText(sim::SimOptions{}, c.utc, false);
    // Takes positions counted from 1, unlike the substr calls in the tests above.
    auto at = [&text](size_t first, size_t length) { return text.substr(first - 1, length); };
    // The clock holds year, month, day in that order, while the text has day, month and a
    // four-digit year; hence the falling positions 59, 55, 53, with 59 picking the last two digits
    // of the year.
    GpsClock clock{at(5, 5),  at(61, 2), at(59, 2), at(55, 2),
                   at(53, 2), at(44, 2), at(46, 2), at(48, 2)};
    ShiftGpsText(text, clock, c.n);
    EXPECT_EQ(clock.Day + "." + clock.Month + "." + clock.Year, c.date) << c.utc << " " << c.n;
    EXPECT_EQ(clock.Hour + ":" + clock.Minute + ":" + clock.Second, c.time);
    // The clock has only two digits of the year, so the century shows in the text alone: one
    // second before 2000 has to give 1999, not 2099.
    EXPECT_EQ(at(53, 4) + at(57, 4),
              std::string(c.date).substr(0, 2) + std::string(c.date).substr(3, 2) + c.year);
    EXPECT_EQ(at(37, 2), TaipChecksum(at(1, 36)));
    EXPECT_EQ(at(74, 2), TaipChecksum(at(40, 34)));
  }

  // A damaged date (no month) is no date to carry: day 0 and month 0 as before.
  GpsClock damaged{"00015", "15", "12", "", "01", "00", "00", "00"};
  std::string text(kGpsTemplateText);
  // Twenty seconds back from 00:00:00 crosses midnight, so the date would have to step. With an
  // empty month it cannot: day and month become 00 and the year stays 12.
  ShiftGpsText(text, damaged, 20);
  EXPECT_EQ(damaged.Day + damaged.Month + damaged.Year, "000012");
}

// The 0xB0 at the end stands for the lead byte of the next block, caught in a text that was cut
// off. It must not stay in the completed text, where each character is below 0x80. The text is
// filled up to 76 characters even when the time moves by 0.
TEST(ShiftGpsTextTest, ShortTextIsCompletedWithoutItsLeadByte) {
  std::string text(kGpsTemplateText.substr(0, 60));
  text.push_back(static_cast<char>(0xB0));
  GpsClock clock{"00015", "15", "11", "11", "11", "00", "00", "00"};
  ShiftGpsText(text, clock, 0);
  ASSERT_EQ(text.size(), 76u);
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(text.back(), '<');
}

// Leading spaces and a sign are accepted and reading stops at the first character that is no
// digit. Text without a number gives 0, and a value too large for 32 bits is held at INT32_MAX.
TEST(ReadDecimalTest, ReadsLeadingNumber) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"00015", 15}, {"  42x", 42}, {"-7", -7}, {"+23.5", 23}, {"", 0}, {"abc", 0}, {"99999999999", INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(ReadDecimal(c.text), c.value) << c.text;
}

TEST(TargetNameTest, MonthDayHourMinuteAndRecorder) {
  GpsClock clock{"", "", "14", "01", "30", "15", "23", "00"};
  EXPECT_EQ(FormatTargetName(clock, "007"), "01301523.007");
  GpsClock damaged{"", "", "14", "1", "3\xB0", "", "23", "00"};
  // Damaged fields still fill two digits each, so the name keeps its length: month "1" becomes 01,
  // the day's bad second character becomes 0, and the empty hour becomes 00.
  EXPECT_EQ(FormatTargetName(damaged, "007"), "01300023.007");
  // The extension is the recorder number only when it is letters and digits.
  for (const char* number : {"../", "a/b", "\\;x",
                             "0\xB0"
                             "7",
                             "", "0170"}) {
    // Slashes would turn the name into a path. An empty number and one of four characters fall
    // back to 000 too, as the extension has at most three. The literal with 0xB0 is split because
    // the 7 would otherwise be read as part of the escape.
    EXPECT_EQ(FormatTargetName(clock, number), "01301523.000") << number;
  }
  EXPECT_EQ(FormatTargetName(clock, "A1"), "01301523.A1");
}

}  // namespace
}  // namespace kuvo::stream
