// Peterson's noise models: the published table's values, one curve across its rows, nothing
// outside the periods they were made for.
#include "quality/noise_models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kuvo::quality {
namespace {

TEST(NoiseModels, ValuesOfThePublishedTables) {
  struct Case {
    double Period, Low, High;  // dB, worked out by hand from the rows
  } const cases[] = {
      {0.1, -168.00, -91.50},     {1.0, -166.40, -116.85},     {3.0, -145.76, -101.34},
      {10.0, -163.75, -115.79},   {30.0, -183.94, -136.73},    {100.0, -185.07, -131.50},
      {1000.0, -178.48, -111.77}, {100000.0, -103.13, -48.51},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Nlnm(c.Period).value_or(0), c.Low, 0.1) << c.Period;
    EXPECT_NEAR(Nhnm(c.Period).value_or(0), c.High, 0.1) << c.Period;
  }
}

TEST(NoiseModels, EachIsOneCurveAcrossItsRows) {
  // Adjacent rows meet at the period between them: a mistyped A or B shows as a step.
  for (const auto rows : {NlnmRows(), NhnmRows()}) {
    for (size_t i = 1; i < rows.size(); ++i) {
      const double p = rows[i].Period;
      const double before = rows[i - 1].A + rows[i - 1].B * std::log10(p);
      const double after = rows[i].A + rows[i].B * std::log10(p);
      EXPECT_NEAR(before, after, 0.05) << p;
    }
  }
  // The low model stays under the high one everywhere.
  for (double p = 0.1; p <= 100000; p *= 1.1) EXPECT_LT(*Nlnm(p), *Nhnm(p) - 10) << p;
}

TEST(NoiseModels, NothingOutsideTheirPeriods) {
  for (double p : {0.0999, 100001.0, -1.0, 0.0, std::nan("")}) {
    EXPECT_FALSE(Nlnm(p).has_value()) << p;
    EXPECT_FALSE(Nhnm(p).has_value()) << p;
  }
}

}  // namespace
}  // namespace kuvo::quality
