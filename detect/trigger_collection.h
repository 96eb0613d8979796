// Recordings, miniSEED files or an archive's day files into triggers, every channel of ground
// motion (or those asked for) its own; fed by the readers of quality/ppsd_input.h as they feed
// the spectra. Only the triggers are kept, so the memory does not grow with the input.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "detect/channel_trigger.h"
#include "quality/sample_sink.h"

namespace kuvo::detect {

// True for a channel of ground motion by its SEED code: instrument code H or L (seismometer),
// N (accelerometer) or P (geophone), but not the recorder's own state of health (its time
// shift and satellites).
bool GroundMotion(const std::string& id);

class TriggerCollection : public quality::ChannelSinks {
 public:
  // `wanted`: ids or their ends ("XX.K017..DHZ", "DHZ", "Z"), as kuvo plot's --channel takes
  // them; empty for every channel of ground motion.
  explicit TriggerCollection(TriggerSettings settings, std::vector<std::string> wanted = {});

  quality::SampleSink* Channel(const std::string& id, double rate, std::optional<int32_t> gain,
                               std::string& why) override;

  // After the reading: the triggers still on end at their channels' last samples. Every
  // trigger in the coincidence's order (on, off, id).
  std::vector<Trigger> Finish();

  // The triggers of `id` that overlap [from, to) as far as the reading has gone: those ended,
  // and the one still on, as if it lasted to `to` (when it began before). For a reader that
  // shows a stretch of time once it has read past it (a day plot's day).
  std::vector<Trigger> Within(const std::string& id, Micros from, Micros to) const;

  // The channels taken, and those seen but not taken.
  std::vector<std::string> Taken() const;
  const std::set<std::string>& LeftOut() const { return leftOut_; }
  // Why a channel was left out whose rate the settings do not fit, and "XX.K017..DHZ: 800
  // samples at times read before left out" for each channel that had such.
  std::vector<std::string> Notes() const;
  // Why each channel the settings do not fit was left out ("XX.K017..DHZ: the band's ...").
  const std::vector<std::string>& Unfit() const { return unfit_; }
  const TriggerSettings& Settings() const { return settings_; }
  // Which channels are taken, when set: in place of `wanted` and the channels of ground motion
  // (a reader that has chosen its channels itself).
  std::function<bool(const std::string& id)> Takes;

 private:
  TriggerSettings settings_;
  std::vector<std::string> wanted_;
  std::map<std::string, std::unique_ptr<ChannelTrigger>> channels_;
  std::set<std::string> leftOut_;
  std::vector<std::string> unfit_;  // why channels the settings do not fit were left out
  std::vector<Trigger> found_;
};

// Only the samples from `from` up to, not including, `to` go on to `into`.
class TimeWindowSinks : public quality::ChannelSinks {
 public:
  TimeWindowSinks(quality::ChannelSinks& into, Micros from, Micros to)
      : into_(into), from_(from), to_(to) {}
  quality::SampleSink* Channel(const std::string& id, double rate, std::optional<int32_t> gain,
                               std::string& why) override;

 private:
  struct Window : quality::SampleSink {
    quality::SampleSink* Into = nullptr;
    Micros From = 0, To = 0;
    void Add(Micros time, int32_t value, const quality::SampleClock& clock) override {
      if (time >= From && time < To) Into->Add(time, value, clock);
    }
  };
  quality::ChannelSinks& into_;
  Micros from_, to_;
  std::map<quality::SampleSink*, Window> windows_;
};

}  // namespace kuvo::detect
