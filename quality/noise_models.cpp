// The noise models from Peterson's period, A and B tables (U.S. Geological Survey open-file
// report 93-322), as he published them.
#include "quality/noise_models.h"

#include <cmath>

namespace kuvo::quality {
namespace {

// Rows must stay in rising order of period, as Evaluate takes the last one that starts at or
// before the period asked for. Neighbouring rows meet: at 0.17 s the first gives -162.36 + 5.64 *
// log10(0.17) = -166.70, where the second begins.
constexpr NoiseModelRow kNlnm[] = {
    {0.10, -162.36, 5.64},    {0.17, -166.70, 0.00},    {0.40, -170.00, -8.30},
    {0.80, -166.40, 28.90},   {1.24, -168.60, 52.48},   {2.40, -159.98, 29.81},
    {4.30, -141.10, 0.00},    {5.00, -71.36, -99.77},   {6.00, -97.26, -66.49},
    {10.00, -132.18, -31.57}, {12.00, -205.27, 36.16},  {15.60, -37.65, -104.33},
    {21.90, -114.37, -47.10}, {31.60, -160.58, -16.28}, {45.00, -187.50, 0.00},
    {70.00, -216.47, 15.70},  {101.00, -185.00, 0.00},  {154.00, -168.34, -7.61},
    {328.00, -217.43, 11.90}, {600.00, -258.28, 26.60}, {10000.00, -346.88, 48.75},
};

constexpr NoiseModelRow kNhnm[] = {
    {0.10, -108.73, -17.23}, {0.22, -150.34, -80.50},  {0.32, -122.31, -23.87},
    {0.80, -116.85, 32.51},  {3.80, -108.48, 18.08},   {4.60, -74.66, -32.95},
    {6.30, 0.66, -127.18},   {7.90, -93.37, -22.42},   {15.40, 73.54, -162.98},
    {20.00, -151.52, 10.01}, {354.80, -206.66, 31.63},
};

// At 10 s the high model uses its row from 7.90 s: -93.37 - 22.42 * 1 = -115.79 dB.
std::optional<double> Evaluate(std::span<const NoiseModelRow> rows, double period) {
  // Written as a negated range so that a NaN period, which fails both comparisons, is refused too.
  if (!(period >= kModelShortestPeriod && period <= kModelLongestPeriod)) return std::nullopt;
  // The first row starts at the shortest period allowed, so a row always applies.
  const NoiseModelRow* row = &rows.front();
  for (const NoiseModelRow& r : rows) {
    if (r.Period <= period) row = &r;
  }
  return row->A + row->B * std::log10(period);
}

}  // namespace

std::span<const NoiseModelRow> NlnmRows() {
  return kNlnm;
}
std::span<const NoiseModelRow> NhnmRows() {
  return kNhnm;
}

std::optional<double> Nlnm(double period) {
  return Evaluate(kNlnm, period);
}
std::optional<double> Nhnm(double period) {
  return Evaluate(kNhnm, period);
}

}  // namespace kuvo::quality
