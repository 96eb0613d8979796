// Recordings into probabilistic PSDs: KUVO data files (and raw captures) through the archive's
// reader and timing rule, miniSEED files through libmseed, every channel into its own PPSD with
// the response of the sensor and the recorder's gain removed. Record by record, so the memory
// does not grow with the input.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/channel_codes.h"
#include "archive/recording_summary.h"
#include "quality/day_metrics.h"
#include "quality/ppsd.h"
#include "quality/sample_sink.h"
#include "quality/sensor_response.h"

namespace kuvo::quality {

// The PSD's factor from counts^2/Hz to acceleration through `sensor` and a recorder with
// `countsPerVolt`: 1 for no sensor (counts).
ChannelPpsd::PowerFactor GroundMotionFactor(const SensorResponse& sensor, double countsPerVolt);
// The histogram's range for what `sensor` gives: acceleration, or counts without a sensor.
PpsdSettings PpsdSettingsFor(const SensorResponse& sensor);

struct PpsdChannel : SampleSink {
  std::string Id;  // NET.STA.LOC.CHA
  std::unique_ptr<ChannelPpsd> Ppsd;
  std::optional<int32_t> Gain;  // of the response removed now
  // Its daily quality metrics, when the collection keeps them (its PPSD's segments feed them).
  std::unique_ptr<ChannelDayMetrics> Days;

  void Add(Micros time, int32_t value, const SampleClock& clock) override {
    Ppsd->Add(time, value);
    if (Days) Days->Add(time, value, clock);
  }
};

class PpsdCollection : public ChannelSinks {
 public:
  // The sensor must take M/S, M/S**2 or M (or be none).
  explicit PpsdCollection(SensorResponse sensor, std::optional<PpsdSettings> settings = {});

  // "M/S**2" with a sensor, "COUNTS" without.
  std::string Unit() const;
  const SensorResponse& Sensor() const { return sensor_; }

  // Daily quality metrics for every channel made from now on.
  void KeepDayMetrics() { keepDays_ = true; }

  // The channel with the response at `gain` removed from its PPSD (any gain without a sensor);
  // a new gain ends its run. Empty, with `why` set, when the channel cannot be taken.
  PpsdChannel* Channel(const std::string& id, double rate, std::optional<int32_t> gain,
                       std::string& why) override;
  // Every segment's averaged PSD, of every channel.
  void OnSegment(
      std::function<void(const std::string& id, Micros start, std::span<const double> db)>
          observer) {
    observer_ = std::move(observer);
  }

  // Channels in the order of their ids.
  const std::map<std::string, PpsdChannel>& Channels() const { return channels_; }

 private:
  SensorResponse sensor_;
  PpsdSettings settings_;
  std::map<std::string, PpsdChannel> channels_;
  bool keepDays_ = false;
  std::function<void(const std::string&, Micros, std::span<const double>)> observer_;
};

// What reading one file gave: why it stopped early or was refused (empty when read whole), and
// warnings for the user.
struct PpsdReading {
  std::string Failure;
  std::vector<std::string> Warnings;
};

// The codes of a recording's streams, or empty with `why` set.
using CodesOf = std::function<std::optional<archive::RecordingCodes>(
    const archive::RecordingParameters&, std::string& why)>;

// True when the file begins with a miniSEED record.
bool IsMseedFile(const std::filesystem::path& file);

// A KUVO recording's data channels, timed by the timing rule.
PpsdReading AddRecording(const std::filesystem::path& file,
                         const archive::CaptureParameters& capture, const CodesOf& codes,
                         ChannelSinks& into, const archive::ReadProgress& progress = {});
// A miniSEED file's integer records; miniSEED carries no gain, so the recorder's is given.
PpsdReading AddMseed(const std::filesystem::path& file, std::optional<int32_t> gain,
                     ChannelSinks& into);

}  // namespace kuvo::quality
