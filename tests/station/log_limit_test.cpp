// The station's log under a flood: one line a minute of each kind, the rest counted.
#include "station/log_limit.h"

#include <gtest/gtest.h>

namespace kuvo::station {
namespace {

TEST(LogLimitTest, OneLineAMinuteOfEachKindAndTheLinesHeldBackAreCounted) {
  LogLimit limit;
  EXPECT_EQ(limit.Pass("SDS archive: a header block at byte 120 is refused", 0),
            "SDS archive: a header block at byte 120 is refused");
  // The same fault at another byte is the same kind; another kind has its own minute.
  EXPECT_EQ(limit.Pass("SDS archive: a header block at byte 9120 is refused", 1'000), std::nullopt);
  EXPECT_EQ(limit.Pass("SDS archive: a header block at byte 99 is refused", 59'999), std::nullopt);
  EXPECT_EQ(limit.Pass("KUVO Header refused", 30'000), "KUVO Header refused");
  EXPECT_EQ(limit.Pass("SDS archive: a header block at byte 7 is refused", 60'000),
            "SDS archive: a header block at byte 7 is refused (2 more like it in the last minute)");
  EXPECT_EQ(limit.Pass("SDS archive: a header block at byte 8 is refused", 60'001), std::nullopt);
}

}  // namespace
}  // namespace kuvo::station
