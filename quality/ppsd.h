// Probabilistic power spectral densities of one channel (McNamara and Buland, 2004), as the
// field's PPSD computes them: the samples cut into segments (an hour, overlapping by half), each
// segment's PSD by Welch's method with the response removed, averaged over a full octave at
// steps of 1/8 octave (the octaves' edges and the Welch frequencies on them taken exactly as the
// field takes them), and counted into a histogram of 1 dB bins per period whose percentiles are
// the lower edges of their bins. Samples go in one by one; only one segment is held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "quality/sample_sink.h"
#include "quality/welch.h"

namespace kuvo::quality {

struct PpsdSettings {
  double SegmentSeconds = 3600;
  double Overlap = 0.5;
  double SmoothingOctaves = 1.0;
  double StepOctaves = 0.125;
  // Histogram bins of 1 dB from DbLow to DbHigh, each holding the values above its lower edge up
  // to its upper one; a value outside is counted in the nearest end bin.
  double DbLow = -200, DbHigh = -50;
  // The centres of the first and last period bins (the field's period_limits): by default the
  // Welch window's shortest period (two samples) and its longest.
  std::optional<double> ShortestPeriod{}, LongestPeriod{};
};

// The histogram's range for acceleration (the field's) and for counts.
PpsdSettings AccelerationSettings();
PpsdSettings CountsSettings();

// The periods a segment's PSD is given at, from two samples (the Nyquist frequency) to the
// Welch window's length, 1/8 octave apart, and the full octave averaged around each: the first
// centre at the shortest period, each octave's edges the last one's times 2^(1/8), up to the
// first centre at or beyond the longest period; bins whose octave holds no Welch period are
// left out.
struct PeriodBins {
  std::vector<double> Centre, Left, Right;  // seconds
};
PeriodBins MakePeriodBins(const WelchEstimator& welch, const PpsdSettings& settings);

// The period of Welch bin k (1 to the window's half length) as the field computes it, so that a
// period on an octave's edge falls on the same side of it.
double WelchPeriod(const WelchEstimator& welch, int64_t k);
// For each period bin, the Welch bins (first, last) whose periods lie in its octave, its edges
// included; (1, 0) where none does.
using WelchBinRange = std::pair<int64_t, int64_t>;
std::vector<WelchBinRange> WelchBinRanges(const WelchEstimator& welch, const PeriodBins& bins);
// Per period bin, the mean of the dB values of psd x factor over its Welch bins (as the field's
// PPSD takes it, a power below the smallest double counted as that); NaN where no value is
// finite.
void SmoothedDb(std::span<const double> psd, std::span<const double> factor,
                std::span<const WelchBinRange> ranges, std::vector<double>& db);
// The same with room for each Welch bin's dB value, kept from one segment to the next.
void SmoothedDb(std::span<const double> psd, std::span<const double> factor,
                std::span<const WelchBinRange> ranges, std::vector<double>& db,
                std::vector<double>& binDb);

class ChannelPpsd {
 public:
  // Multiplies the PSD in counts^2/Hz at a frequency to give the wanted unit (acceleration:
  // (2 pi f)^2 / |counts per m/s|^2 for a velocity sensor; 1 for counts).
  using PowerFactor = std::function<double(double hz)>;
  // One segment's averaged PSD in dB per period bin (NaN where no frequency fell in the bin).
  using SegmentObserver = std::function<void(Micros start, std::span<const double> db)>;

  ChannelPpsd(double rate, PowerFactor factor, const PpsdSettings& settings = {});
  ~ChannelPpsd();

  // The next sample at its time. One that does not follow the previous one by a sample period
  // (within half a period) starts a new run: segments never span a gap.
  void Add(Micros time, int32_t value);
  // Ends the run (a gap follows, or the response changes).
  void Break() { held_ = 0; }
  // A new response from the next sample on (a new gain); the run ends.
  void SetFactor(PowerFactor factor);
  void OnSegment(SegmentObserver observer) { observer_ = std::move(observer); }

  double Rate() const { return rate_; }
  const PeriodBins& Periods() const { return bins_; }
  int64_t Segments() const { return segments_; }
  std::optional<Micros> FirstSegmentStart() const { return first_; }
  std::optional<Micros> LastSegmentEnd() const { return last_; }

  // Per period: the histogram's percentile (0 to 100): the lower edge of the first dB bin where
  // the share of the period's values reaches it (above it for 0); its mode, the centre of its
  // fullest bin (the lowest of equals); its mean, of the bins' centres weighted by their counts.
  // Empty where no segment gave a value.
  std::vector<std::optional<double>> Percentile(double percent) const;
  std::vector<std::optional<double>> Mode() const;
  std::vector<std::optional<double>> Mean() const;
  // The counts of one period's histogram, DbLow first, and the dB bins' centres.
  std::span<const int64_t> Histogram(size_t period) const;
  std::vector<double> DbCentres() const;
  // The start of every segment counted, in time order.
  const std::set<Micros>& SegmentStarts() const { return starts_; }

 private:
  void Process();

  double rate_;
  PpsdSettings settings_;
  Micros period_;
  int64_t segmentSamples_, stepSamples_;
  std::unique_ptr<WelchEstimator> welch_;
  PeriodBins bins_;
  std::vector<double> factor_;  // per Welch bin
  // For each period bin, the Welch bins it averages.
  std::vector<WelchBinRange> binRange_;
  std::vector<int32_t> segment_;
  int64_t held_ = 0;
  Micros next_ = 0, segmentStart_ = 0;
  int64_t dbBins_;
  std::vector<int64_t> histogram_;  // periods x dB bins
  std::vector<int64_t> counted_;    // per period
  std::vector<double> db_;
  std::vector<double> binDb_;  // per Welch bin
  int64_t segments_ = 0;
  std::optional<Micros> first_, last_;
  // The starts of the segments counted: a time read twice (a file given twice, overlapping
  // files) is counted once.
  std::set<Micros> starts_;
  SegmentObserver observer_;
};

}  // namespace kuvo::quality
