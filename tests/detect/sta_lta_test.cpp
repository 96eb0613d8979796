// The characteristic functions against values worked out by hand: a step in amplitude (closed
// forms of both functions), a burst in noise (the classic one from its windows' sums, summed
// anew for every sample), the start-up of each stretch, and the windows in samples as ObsPy
// truncates them.
#include "detect/sta_lta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kuvo::detect {
namespace {

TEST(StaLta, WindowsAreTruncatedAsObspyTakesThem) {
  EXPECT_EQ(WindowSamples(0.29, 100), 28);  // 28.999999999999996
  EXPECT_EQ(WindowSamples(0.5, 100), 50);
  EXPECT_EQ(WindowSamples(10, 800), 8000);
  EXPECT_EQ(WindowSamples(0.5, 1), 0);
  EXPECT_THROW(StaLta(Method::kClassic, 10, 10), std::invalid_argument);
  EXPECT_THROW(StaLta(Method::kRecursive, 0, 10), std::invalid_argument);
}

// A step from amplitude a to b at sample m: the classic function is the quotient of the means
// of a^2 and b^2 over the windows' parts on either side of the step; the recursive one, with
// q = 1 - 1/n, is a^2 (1 - q^(m-1)) q^(i-m+1) + b^2 (1 - q^(i-m+1)) for each mean (its first
// sample only starts it).
TEST(StaLta, AStepAsTheClosedFormsGiveIt) {
  const int64_t nsta = 5, nlta = 40, m = 60, n = 200;
  const double a = 1, b = 3;
  const auto x = [&](int64_t i) { return (i < m ? a : b) * (i % 2 == 0 ? 1 : -1); };

  StaLta classic(Method::kClassic, nsta, nlta);
  for (int64_t i = 0; i < n; ++i) {
    const auto mean = [&](int64_t window) {
      const int64_t after = std::clamp<int64_t>(i - m + 1, 0, window);
      return (after * b * b + (window - after) * a * a) / static_cast<double>(window);
    };
    const double expected = i < nlta - 1 ? 0 : mean(nsta) / mean(nlta);
    EXPECT_DOUBLE_EQ(classic.Step(x(i)), expected) << i;
  }

  StaLta recursive(Method::kRecursive, nsta, nlta);
  for (int64_t i = 0; i < n; ++i) {
    const auto mean = [&](int64_t window) {
      const double q = 1 - 1.0 / static_cast<double>(window);
      if (i < m) return a * a * (1 - std::pow(q, static_cast<double>(i)));
      const double since = static_cast<double>(i - m + 1);
      return a * a * (1 - std::pow(q, static_cast<double>(m - 1))) * std::pow(q, since) +
             b * b * (1 - std::pow(q, since));
    };
    const double expected = i < nlta ? 0 : mean(nsta) / mean(nlta);
    EXPECT_NEAR(recursive.Step(x(i)), expected, 1e-12 * expected) << i;
  }
}

TEST(StaLta, ABurstInNoiseAsItsWindowsSumIt) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 100);
  std::vector<double> x(3000);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = std::round(noise(random)) + (i >= 1800 && i < 1900 ? 4000 * std::sin(0.7 * i) : 0);
  }
  const int64_t nsta = 25, nlta = 400;
  StaLta f(Method::kClassic, nsta, nlta);
  for (size_t i = 0; i < x.size(); ++i) {
    const auto mean = [&](int64_t window) {
      double sum = 0;
      for (int64_t k = static_cast<int64_t>(i) - window + 1; k <= static_cast<int64_t>(i); ++k) {
        if (k >= 0) sum += x[static_cast<size_t>(k)] * x[static_cast<size_t>(k)];
      }
      return sum / static_cast<double>(window);
    };
    const double expected = static_cast<int64_t>(i) < nlta - 1 ? 0 : mean(nsta) / mean(nlta);
    ASSERT_NEAR(f.Step(x[i]), expected, 1e-9 * expected) << i;
  }
}

TEST(StaLta, EveryStretchStartsUpAgain) {
  for (const Method method : {Method::kClassic, Method::kRecursive}) {
    StaLta f(method, 3, 10);
    for (int round = 0; round < 2; ++round) {
      f.Restart();
      // Silence, then a loud sample: nothing over the first long window, whatever comes.
      for (int i = 0; i < 9; ++i) EXPECT_EQ(f.Step(i == 5 ? 1e6 : 0), 0.0) << i;
      const double first = f.Step(1);
      EXPECT_EQ(first == 0.0, method == Method::kRecursive) << MethodName(method);
      EXPECT_GT(f.Step(1), 0.0);
    }
  }
}

}  // namespace
}  // namespace kuvo::detect
