// Recordings into probabilistic PSDs: KUVO data files (and raw captures) through the archive's
// reader and timing rule, miniSEED files through libmseed, every channel into its own PPSD with
// the response removed: a sensor form with the recorder's gain, or each channel's response at
// the data's time from a StationXML inventory. Record by record, so the memory does not grow
// with the input; the channels' spectra are held to a memory limit.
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
#include "response/inventory.h"
#include "response/sensor_response.h"

namespace kuvo::quality {

// The PSD's factor from counts^2/Hz to acceleration through `sensor` and a recorder with
// `countsPerVolt`: 1 for no sensor (counts).
ChannelPpsd::PowerFactor GroundMotionFactor(const response::SensorResponse& sensor,
                                            double countsPerVolt);
// The same through a whole response (counts per unit of ground motion).
ChannelPpsd::PowerFactor GroundMotionFactor(const response::Response& response);
// The histogram's range for what `sensor` gives: acceleration, or counts without a sensor.
PpsdSettings PpsdSettingsFor(const response::SensorResponse& sensor);

// Whether a stream carries ground motion by its channel code: not the recorder's
// state-of-health channels (LCE, GNS), nor one whose instrument code (the second letter) is a
// SEED code of no seismometer (tilt, pressure, temperature, mass position, test points, ...).
bool CarriesGroundMotion(const std::string& id);

class PpsdCollection;

struct PpsdChannel : SampleSink {
  std::string Id;  // NET.STA.LOC.CHA
  // Null for a channel that carries no ground motion: it has no spectrum.
  std::unique_ptr<ChannelPpsd> Ppsd;
  std::optional<int32_t> Gain;  // of the response removed now
  // Its daily quality metrics, when the collection keeps them (its PPSD's segments feed them).
  std::unique_ptr<ChannelDayMetrics> Days;
  // What the user should hear of its spectra (a stretch without a response, a response's
  // notes), each once.
  std::vector<std::string> Notes;

  void Add(Micros time, int32_t value, const SampleClock& clock) override {
    if (Ppsd && (!inventory_ || InEpoch(time))) Ppsd->Add(time, value);
    if (Days) Days->Add(time, value, clock);
  }

 private:
  friend class PpsdCollection;
  // With an inventory: whether `time` has a response to remove, looking up a new epoch where it
  // leaves the one in use.
  bool InEpoch(Micros time) {
    if (time >= from_ && time <= to_) return usable_;
    return Respond(time);
  }
  bool Respond(Micros time);
  void Note(const std::string& text);

  const response::Inventory* inventory_ = nullptr;
  Micros from_ = 1, to_ = 0;  // the stretch whose response is known (usable_) or known absent
  bool usable_ = false;
};

class PpsdCollection : public ChannelSinks {
 public:
  // The sensor must take M/S, M/S**2 or M (or be none).
  explicit PpsdCollection(response::SensorResponse sensor,
                          std::optional<PpsdSettings> settings = {});
  // Each channel's response from `inventory` (kept by the caller) instead of a sensor.
  PpsdCollection(const response::Inventory& inventory, std::optional<PpsdSettings> settings = {});

  // "M/S**2" with a sensor or an inventory, "COUNTS" without.
  std::string Unit() const;
  const response::SensorResponse& Sensor() const { return sensor_; }

  // Daily quality metrics for every channel made from now on.
  void KeepDayMetrics() { keepDays_ = true; }
  // The memory the channels' spectra and metrics may take, in bytes; a channel beyond it is
  // refused.
  void LimitMemory(uint64_t bytes) { limit_ = bytes; }
  static constexpr uint64_t kDefaultMemoryLimit = uint64_t{2048} << 20;

  // The channel with the response at `gain` removed from its PPSD (any gain without a sensor;
  // none needed with an inventory); a new gain ends its run. Empty, with `why` set, when the
  // channel cannot be taken.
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

  // What the spectra and metrics of one channel at `rate` take, about.
  static uint64_t ChannelBytes(double rate, const PpsdSettings& settings, bool days);

 private:
  response::SensorResponse sensor_;
  const response::Inventory* inventory_ = nullptr;
  PpsdSettings settings_;
  std::map<std::string, PpsdChannel> channels_;
  bool keepDays_ = false;
  uint64_t limit_ = kDefaultMemoryLimit, used_ = 0;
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

// The sample rates a reader takes: from one sample a day to 100,000 per second. Records at
// others (a rate of 0 among them) cannot be timed and are left out, told.
inline constexpr double kLowestRate = 1.0 / 86'400;
inline constexpr double kHighestRate = 100'000;

// A KUVO recording's data channels, timed by the timing rule.
PpsdReading AddRecording(const std::filesystem::path& file,
                         const archive::CaptureParameters& capture, const CodesOf& codes,
                         ChannelSinks& into, const archive::ReadProgress& progress = {});
// A miniSEED file's integer records; miniSEED carries no gain, so the recorder's is given.
PpsdReading AddMseed(const std::filesystem::path& file, std::optional<int32_t> gain,
                     ChannelSinks& into);

}  // namespace kuvo::quality
