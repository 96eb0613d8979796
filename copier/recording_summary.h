// What the offload report needs to know of one recording on the card (its first and last
// sample, its gaps, how much of it is GPS-timed, its bad blocks), and the reader that tells it.
// The reader of the recorder's data files provides the real one; without it the report gives
// files and bytes only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quality/day_metrics.h"
#include "response/sensor_response.h"

namespace kuvo::copier {

// A stretch of time in UTC seconds since 1970-01-01: Start included, End not.
struct TimeSpan {
  double Start = 0;
  double End = 0;
  bool operator==(const TimeSpan&) const = default;
};

// One channel's noise on one UTC day, from the part of a recording read with this file.
struct ChannelDayNoise {
  int Channel = 0;  // 1 to 3, as the recorder numbers them
  double Day = 0;   // UTC seconds since 1970-01-01 of its midnight
  quality::SampleStats Samples;
  // The 1-10 Hz power (dB rel. 1 count^2/Hz, or with a sensor dB rel. 1 (m/s^2)^2/Hz) of each
  // hour-long PPSD segment that starts this day and ends in this file (it may begin in the file
  // before).
  std::vector<double> SegmentPowerDb;
  // With a sensor: Peterson's NLNM and NHNM averaged at the periods of those powers.
  std::optional<quality::ModelBand> Models;
};

struct RecordingSummary {
  double FirstSample = 0;      // UTC seconds since 1970-01-01 of the first sample
  double LastSample = 0;       // of the last sample
  double SampleRate = 0;       // samples per second
  std::vector<TimeSpan> Gaps;  // stretches between the first and last sample without samples
  double GpsTimedShare = 0;    // share of the samples timed by GPS, 0 to 1
  uint64_t BadBlocks = 0;
  std::vector<ChannelDayNoise> Noise;  // by channel, then day
  // Why its spectra are left out of the noise although a sensor is given (its header tells no
  // gain, so the response cannot be removed); empty otherwise.
  std::string NoiseRefused;
};

enum class SummaryStatus {
  Ok,            // a recording, summarised
  NotRecording,  // another kind of file (a GPS text, a list): counted in files and bytes only
  Unreadable,    // a recording that could not be read (named in the report's flags)
};

struct SummaryResult {
  SummaryStatus Status = SummaryStatus::NotRecording;
  RecordingSummary Summary;  // when Ok
  std::string Error;         // when Unreadable: why
};

class RecordingSummarizer {
 public:
  virtual ~RecordingSummarizer() = default;
  // Reads one file. Called on a worker thread, one file at a time.
  virtual SummaryResult Summarize(const std::string& path) = 0;
  // The sensor the noise is given through: none (the default) leaves it in counts.
  virtual response::SensorResponse Sensor() const { return {}; }
};

}  // namespace kuvo::copier
