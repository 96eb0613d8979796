// Small characteristic functions and the triggers they hold, worked out by hand: for the
// trigger's own test and for ObsPy's trigger_onset in the comparison with it. Thresholds on 3,
// off 1.5; indices of samples.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kuvo::detect::testing {

struct ExpectedOnset {
  int64_t On, Off;
  double Peak;
};

struct OnsetCase {
  std::string Name;
  std::vector<double> Function;
  std::vector<ExpectedOnset> Expected;
  double MaxSamples = std::numeric_limits<double>::infinity();
  double On = 3, Off = 1.5;
};

inline std::vector<OnsetCase> OnsetCases() {
  const double nan = std::nan("");
  return {
      {"rises and falls: off at the last sample not below the off-threshold, the peak before it",
       {0, 1, 4, 5, 2, 1, 0},
       {{2, 4, 5}}},
      {"a single sample", {0, 4, 1}, {{1, 1, 4}}},
      {"still on at the end", {0, 0, 4, 5}, {{2, 3, 4}}},
      {"a dip between the thresholds does not end it", {0, 4, 2, 4, 1}, {{1, 3, 4}}},
      {"at the off-threshold is not yet off", {0, 4, 1.5, 0}, {{1, 2, 4}}},
      {"at the on-threshold is on", {0, 3, 0}, {{1, 1, 3}}},
      {"just below the on-threshold is not", {0, 2.999, 0}, {}},
      {"two triggers", {0, 4, 0, 5, 0}, {{1, 1, 4}, {3, 3, 5}}},
      {"cut at its length; the next one needs a new rise",
       {0, 4, 6, 4, 4, 4, 0, 4, 0},
       {{1, 3, 6}, {7, 7, 4}},
       2},
      {"cut at its length; a rise from between the thresholds begins the next",
       {0, 4, 4, 4, 2, 4, 4, 0},
       {{1, 3, 4}, {5, 6, 4}},
       2},
      {"a length of samples and a half: cut at its whole samples",
       {0, 4, 4, 4, 4, 4, 0},
       {{1, 3, 4}},
       2.5},
      {"a value that is no number ends it", {0, 4, nan, 4, 0}, {{1, 1, 4}, {3, 3, 4}}},
      {"on from the first sample", {4, 4, 0}, {{0, 1, 4}}},
  };
}

}  // namespace kuvo::detect::testing
