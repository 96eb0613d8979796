// Network coincidence as ObsPy's coincidence_trigger counts it: the channels' triggers in the
// order of their on times (then off times, then ids), and from each one a candidate event that
// takes every later trigger of another channel beginning before the candidate's off time, the
// off time growing to the latest off among them (A overlapping B and B overlapping C makes ABC).
// A candidate whose channels' weights sum to the threshold or more is an event, unless it ends
// no later than the event before (a part of it). Channels without a weight (when weights are
// given) take no part. Incremental, so that a live station decides each event as soon as no
// trigger still to come could change it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "detect/onsets.h"

namespace kuvo::detect {

// A channel's trigger.
struct Trigger {
  std::string Id;  // NET.STA.LOC.CHA
  Micros On = 0, Off = 0;
  double Peak = 0;
  bool operator==(const Trigger&) const = default;
};
// The order of the coincidence: on, off, id, peak.
bool operator<(const Trigger& a, const Trigger& b);

struct Event {
  Micros Time = 0;  // its first trigger's on
  Micros End = 0;   // the latest off of its triggers
  double CoincidenceSum = 0;
  // Its triggers, one per channel, in the order they were taken: the first is the one it
  // began with.
  std::vector<Trigger> Triggers;
  Micros Duration() const { return End - Time; }
  bool operator==(const Event&) const = default;
};

// Channel ids and their weights; an empty optional weighs every channel 1.
using Weights = std::optional<std::map<std::string, double>>;

// A weights file: one channel a line, its id and its weight (a number of 0 or more), separated
// by blanks or a comma; '#' begins a comment. Empty with `why` set ("line 3: ...") when a line
// is no such pair or names a channel twice.
Weights ReadWeights(const std::filesystem::path& file, std::string& why);

class Coincidence {
 public:
  Coincidence(double threshold, Weights weights);

  // A finished trigger (of a channel without weight, when weights are given: left out).
  void Add(const Trigger& trigger);
  // The events that every trigger beginning at or before `settled` decides, once all of them
  // have been added; the triggers no later one can need are let go.
  std::vector<Event> Decide(Micros settled);
  // All of them: no trigger is to come.
  std::vector<Event> Finish() { return Decide(std::numeric_limits<Micros>::max()); }

  double WeightOf(const std::string& id) const;
  bool Counts(const std::string& id) const;
  // Triggers waiting for their event to be decided.
  size_t Waiting() const { return waiting_.size(); }

 private:
  double threshold_;
  Weights weights_;
  std::multiset<Trigger> waiting_;
  std::optional<Micros> lastOff_;
};

}  // namespace kuvo::detect
