// Peterson's (1993) new low and new high noise models of the Earth: the quietest and the noisiest
// vertical ground acceleration observed worldwide, in dB rel. 1 (m/s^2)^2/Hz.
#pragma once

#include <optional>
#include <span>

namespace kuvo::quality {

// One row of a model: from `Period` (s) to the next row's, the power is A + B log10(T).
struct NoiseModelRow {
  double Period, A, B;
};

// The published rows, the last one valid to kModelLongestPeriod.
std::span<const NoiseModelRow> NlnmRows();
std::span<const NoiseModelRow> NhnmRows();

inline constexpr double kModelShortestPeriod = 0.1;
inline constexpr double kModelLongestPeriod = 100'000;

// The models at a period in seconds; empty outside 0.1 s to 100,000 s.
std::optional<double> Nlnm(double period);
std::optional<double> Nhnm(double period);

}  // namespace kuvo::quality
