// One channel's triggers from its samples as they come: a stretch without a gap (a sample more
// than half a period out of step begins the next) band-passed when a band is given, its STA/LTA
// function, and the triggers found in it. A gap ends a trigger and starts the function afresh;
// a sample at a time already read (a file given twice, overlapping files) is left out. The
// memory is the long window's squares (classic) or nothing (recursive), whatever the length of
// the input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "detect/coincidence.h"
#include "detect/onsets.h"
#include "detect/sta_lta.h"
#include "quality/bandpass.h"
#include "quality/sample_sink.h"

namespace kuvo::detect {

// What a trigger run is told: the defaults suit a short-period sensor at 50 to 800 sps. The
// band-pass takes the recorder's offset away (an STA/LTA of raw counts sees mostly the offset)
// and keeps the band of local events that a 4.5 Hz geophone records well.
struct TriggerSettings {
  Method Kind = Method::kRecursive;
  double StaSeconds = 0.5, LtaSeconds = 10;
  std::optional<quality::Band> Filter = quality::Band{2, 20};
  double On = 3.5, Off = 1.0;
  double MaxSeconds = 60;  // the longest trigger
};

class ChannelTrigger : public quality::SampleSink {
 public:
  // Empty with `why` set when the settings do not fit the rate (a window without a sample, a
  // band above the Nyquist frequency).
  static std::unique_ptr<ChannelTrigger> Make(const std::string& id, double rate,
                                              const TriggerSettings& settings, std::string& why);

  void Add(Micros time, int32_t value, const quality::SampleClock& clock) override;
  // The input ends, or a break in it that the times may not show (a new run of a live
  // archive): a trigger still on ends at the last sample.
  void End();

  const std::string& Id() const { return id_; }
  double Rate() const { return rate_; }
  // The on time of the trigger that is on.
  std::optional<Micros> OpenSince() const { return onsets_.OpenSince(); }
  // The latest sample taken.
  std::optional<Micros> Latest() const {
    return started_ ? std::optional(next_ - period_) : std::nullopt;
  }
  // Samples left out as read before.
  int64_t Repeated() const { return repeated_; }

  // Each trigger as it ends.
  std::function<void(const Trigger&)> Found;

 private:
  ChannelTrigger(std::string id, double rate, const TriggerSettings& settings,
                 std::optional<quality::Bandpass> filter);

  std::string id_;
  double rate_;
  Micros period_;
  std::optional<quality::Bandpass> filter_;
  StaLta function_;
  OnsetFinder onsets_;
  bool started_ = false;  // a sample has come
  bool stretch_ = false;  // and its stretch goes on
  Micros next_ = 0;       // when the next sample is due
  int64_t repeated_ = 0;
};

}  // namespace kuvo::detect
