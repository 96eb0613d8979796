// Daily quality metrics of one channel, named as the field's quality services name them
// (MUSTANG, ISPAQ) and defined as ObsPy's MSEEDMetadata defines them for the day: availability,
// gaps (the day's edges included) and overlaps, timing quality per record, the share of the
// day with the clock locked, sample statistics over every sample read; and our own: clipping,
// a dead channel, the median noise power in 1-10 Hz against Peterson's models. Samples go in
// one by one, files in any order; what is held grows with the days and the gaps, not with the
// samples.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "common/converter.h"
#include "quality/ppsd.h"

namespace kuvo::quality {

// The band of the noise figure: where a site's cultural noise lives and a short-period sensor
// still sees the ground.
inline constexpr double kNoiseBandLowHz = 1;
inline constexpr double kNoiseBandHighHz = 10;
// A channel-day whose samples vary by less than this about their mean (sample_stdev, in counts)
// is dead: not even the converter's own noise of a count or more reaches it, so nothing is
// connected, the channel is stuck, or it sits at a rail.
inline constexpr double kDeadChannelRms = 1.0;

// Sums over a channel-day's samples, kept as integers so that the sums of several files merge
// exactly.
class SampleStats {
 public:
  void Add(int32_t value) {
    ++count_;
    sum_ += value;
    squares_ += static_cast<Int128>(static_cast<int64_t>(value) * value);
    if (value < min_) min_ = value;
    if (value > max_) max_ = value;
    if (value <= kConverterMin || value >= kConverterMax) ++clipped_;
  }
  void Merge(const SampleStats& other);

  int64_t Count() const { return count_; }
  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }
  double Mean() const;
  // The root mean square of the samples, their mean included (MUSTANG's sample_rms).
  double Rms() const;
  // The root mean square about the mean, the standard deviation of the samples as a whole
  // (ObsPy's sample_stdev).
  double StdDev() const;
  // Samples at the converter's limits.
  int64_t Clipped() const { return clipped_; }
  // Samples that vary by less than kDeadChannelRms.
  bool Dead() const { return count_ > 0 && StdDev() < kDeadChannelRms; }

 private:
  __extension__ typedef __int128 Int128;  // squares of a day of 32-bit values, exactly
  int64_t count_ = 0;
  int64_t sum_ = 0;
  Int128 squares_ = 0;
  int32_t min_ = INT32_MAX, max_ = INT32_MIN;
  int64_t clipped_ = 0;
};

// The exact median of integer samples: a histogram of one count per value, in pages of 4096
// values made only where samples fall (16 KB each: a few for a quiet channel, at most 4096 for a
// day spread over the whole 24-bit range), found through a table of the 24-bit range's pages.
class MedianCounter {
 public:
  void Add(int32_t value) {
    const int32_t key = value >> kPageBits;
    const uint32_t slot = static_cast<uint32_t>(key + kTablePages / 2);
    Page* page = slot < kTablePages && !table_.empty() ? table_[slot] : nullptr;
    if (!page) page = Turn(key);
    ++page->Counts[value & (kPageSize - 1)];
    ++page->Total;
  }
  // The middle value, or the mean of the two middle ones; empty without samples.
  std::optional<double> Median() const;

 private:
  static constexpr int kPageBits = 12;
  static constexpr int32_t kPageSize = 1 << kPageBits;
  static constexpr uint32_t kTablePages = 1 << (24 - kPageBits);
  struct Page {
    int64_t Total = 0;
    std::vector<uint32_t> Counts = std::vector<uint32_t>(kPageSize);
  };
  Page* Turn(int32_t key);
  int32_t Kth(int64_t k) const;

  std::map<int32_t, Page> pages_;  // in the order of values
  std::vector<Page*> table_;       // the 24-bit range's pages, made on the first sample
};

// The median of values (the mean of the middle two for an even count); empty without any.
std::optional<double> Median(std::vector<double> values);

// A segment's noise in 1-10 Hz: the mean of its averaged PSD (dB) at the periods from 0.1 s to
// 1 s; NaN where it has none.
double BandPowerDb(const PeriodBins& bins, std::span<const double> db);
// Peterson's NLNM and NHNM averaged the same way at the same periods.
struct ModelBand {
  double Nlnm = 0, Nhnm = 0;
};
ModelBand ModelsInBand(const PeriodBins& bins);

// How many of a channel-day's segments have their band power (BandPowerDb) above the NHNM and
// below the NLNM of the band (ModelsInBand): ISPAQ's pct_above_nhnm and pct_below_nlnm, taken
// per segment over the band, so that a channel loud for some hours shows although its median
// does not.
struct SegmentsOutsideModels {
  size_t Segments = 0, AboveNhnm = 0, BelowNlnm = 0;

  double PercentAboveNhnm() const { return Segments > 0 ? 100.0 * AboveNhnm / Segments : 0; }
  double PercentBelowNlnm() const { return Segments > 0 ? 100.0 * BelowNlnm / Segments : 0; }
};
// Empty without segments, where no share can be told.
std::optional<SegmentsOutsideModels> CountOutsideModels(std::span<const double> bandDb,
                                                        const ModelBand& models);

// One channel's metrics of one UTC day.
struct DayMetrics {
  Micros Day = 0;  // its midnight
  // Of the whole day (MUSTANG's percent_availability), and of the part of it between the
  // channel's first sample and its last (what the recordings could have covered).
  double PercentAvailabilityDay = 0, PercentAvailabilitySpan = 0;
  // Stretches of the day without samples, at its start and end too (a gap over midnight is
  // split between the two days); the longest in seconds, none without a gap. A stretch counts
  // once it is longer than half a sample period.
  int64_t NumGaps = 0;
  std::optional<double> MaxGap;
  // Stretches read again where samples were already read.
  int64_t NumOverlaps = 0;
  // The mean timing quality of the records of the day (each record counted once, a record read
  // again not), when every one of them tells one.
  std::optional<double> TimingQuality;
  // The time of the day covered by records with the clock-locked flag, in percent of the day.
  double PercentClockLocked = 0;
  // Every sample of the day as read, a sample read twice counted twice; and each time once.
  SampleStats Samples;
  int64_t DistinctSamples = 0;
  // Whether the channel carries ground motion: clipping, a dead channel and the spectra are
  // figures of a seismic channel only.
  bool Motion = true;
  std::optional<double> SampleMedian;
  // The 1-10 Hz power of each PPSD segment that starts this day, and their median; with a
  // model band (the PSD in acceleration) the median's distance above the NLNM and the NHNM,
  // and how many of the segments lie outside the models.
  std::vector<double> SegmentPowerDb;
  std::optional<double> PsdMedianDb, AboveNlnmDb, AboveNhnmDb;
  std::optional<SegmentsOutsideModels> Outside;

  bool AboveNhnm() const { return AboveNhnmDb && *AboveNhnmDb > 0; }
};

class ChannelDayMetrics {
 public:
  // `models` when the segments' powers are in acceleration, so that the models compare;
  // `motion` false for a state-of-health channel.
  ChannelDayMetrics(double rate, std::optional<ModelBand> models, bool motion = true);

  double Rate() const { return rate_; }
  // The next sample read; one at a time already read starts or continues an overlap.
  void Add(Micros time, int32_t value, const SampleClock& clock);
  // A PPSD segment's 1-10 Hz power (BandPowerDb), by the day the segment starts.
  void AddSegment(Micros start, double bandDb);

  // Every day from the channel's first sample to its last, days without samples included.
  std::vector<DayMetrics> Days() const;

 private:
  struct Day {
    SampleStats Samples;
    MedianCounter Median;
    int64_t Distinct = 0;  // samples not read before
    Micros Locked = 0;     // of the day's time, covered by them with the clock locked
    // Records with a sample of the day not read before, those of them telling a timing
    // quality, and the sum of it.
    int64_t Records = 0, QualityRecords = 0, QualitySum = 0;
    uint64_t LastRecord = 0;  // the record counted last
    int64_t Overlaps = 0;
    uint64_t LastOverlap = 0;  // the overlap counted last
    std::vector<double> Segments;
  };
  Day& DayOf(Micros time);
  void Position(Micros time);
  static void Cover(std::map<Micros, Micros>& covered, Micros start, Micros end, Micros slack);

  double rate_;
  Micros period_;
  std::optional<ModelBand> models_;
  bool motion_;
  uint64_t record_ = 0;   // the record being read, counted from 1
  uint64_t overlap_ = 0;  // the overlap being read, counted from 1
  // The time read so far, as stretches start -> end (one period past the last sample), apart
  // from the run being read.
  std::map<Micros, Micros> covered_;
  bool inRun_ = false;
  Micros runStart_ = 0, next_ = 0;
  // Whether the samples now come where others were read, up to `boundary_`.
  bool again_ = false;
  Micros boundary_ = 0;
  std::map<int64_t, Day> days_;
  Micros dayStart_ = 0;  // of day_
  Day* day_ = nullptr;
};

}  // namespace kuvo::quality
