// A channel's samples into its triggers.
#include "detect/channel_trigger.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace kuvo::detect {

// Turns one channel's samples into finished triggers. Make checks the windows and the band against
// the rate and builds the chain; Add passes each sample through the optional band-pass, the
// STA/LTA function and the onset finder, which calls Found for each trigger. These stages keep
// state between samples, so samples must come in time order: Add ends the stretch itself when it
// meets a gap, and the owner calls End after the last sample.
std::unique_ptr<ChannelTrigger> ChannelTrigger::Make(const std::string& id, double rate,
                                                     const TriggerSettings& s, std::string& why) {
  const int64_t nsta = WindowSamples(s.StaSeconds, rate);
  const int64_t nlta = WindowSamples(s.LtaSeconds, rate);
  char text[256];
  if (nsta < 1 || nlta <= nsta) {
    std::snprintf(text, sizeof text,
                  "at %g sps an STA window of %g s and an LTA window of %g s hold %lld and %lld "
                  "samples: the STA needs one or more, the LTA more than the STA",
                  rate, s.StaSeconds, s.LtaSeconds, static_cast<long long>(nsta),
                  static_cast<long long>(nlta));
    why = id + ": " + text;
    return nullptr;
  }
  std::optional<quality::Bandpass> filter;
  if (s.Filter) {
    filter = quality::Bandpass::Design(*s.Filter, rate, why);
    if (!filter) {
      why = id + ": " + why;
      return nullptr;
    }
  }
  return std::unique_ptr<ChannelTrigger>(new ChannelTrigger(id, rate, s, std::move(filter)));
}

ChannelTrigger::ChannelTrigger(std::string id, double rate, const TriggerSettings& s,
                               std::optional<quality::Bandpass> filter)
    : id_(std::move(id)),
      rate_(rate),
      period_(std::llround(1e6 / rate)),
      filter_(std::move(filter)),
      function_(s.Kind, WindowSamples(s.StaSeconds, rate), WindowSamples(s.LtaSeconds, rate)),
      // The longest trigger in samples, as the seconds at the rate (not rounded).
      onsets_(s.On, s.Off, s.MaxSeconds * rate) {
  // The callback holds `this`, so the object must stay where it was built. Found is looked up at
  // each trigger, so it may be set after Make.
  onsets_.Found = [this](const Onset& o) {
    if (Found) Found(Trigger{id_, o.On, o.Off, o.Peak});
  };
}

void ChannelTrigger::Add(Micros time, int32_t value, const quality::SampleClock&) {
  // At 100 sps half a period is 5000 us. With a sample due at 20000, one at 14999 counts as
  // repeated, one from 15000 to 25000 follows, and one at 25001 begins a new stretch.
  const Micros half = period_ / 2;
  if (started_ && time < next_ - half) {
    ++repeated_;
    return;
  }
  // Within half a period of where it was due, as the spectra and the day plots take it.
  const bool follows = stretch_ && time - next_ <= half;
  if (!follows) End();
  started_ = stretch_ = true;
  // Reckoned from the time that came, not the time that was due, so small timing errors do not add
  // up.
  next_ = time + period_;
  double x = value;
  if (filter_) x = follows ? filter_->Step(x) : filter_->Start(x);
  onsets_.Add(time, function_.Step(x));
}

void ChannelTrigger::End() {
  // A second call does nothing. `started_` and `next_` are kept, so samples read before are still
  // recognised after a break.
  if (!stretch_) return;
  stretch_ = false;
  onsets_.End();
  function_.Restart();
}

}  // namespace kuvo::detect
