// Deciding the network's events from the channels' triggers.
#include "detect/coincidence.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>

namespace kuvo::detect {

// Reads the channels' weights and groups single-channel triggers into network events. Add keeps
// the triggers that count in a multiset sorted by this order, and Decide takes candidates from its
// front, gathering overlapping triggers of other channels around each. Sorting by on time first is
// what lets the gathering stop at the first trigger that begins too late.
bool operator<(const Trigger& a, const Trigger& b) {
  return std::tie(a.On, a.Off, a.Id, a.Peak) < std::tie(b.On, b.Off, b.Id, b.Peak);
}

Weights ReadWeights(const std::filesystem::path& file, std::string& why) {
  std::ifstream in(file);
  if (!in) {
    why = "cannot be read";
    return std::nullopt;
  }
  std::map<std::string, double> weights;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    for (char& c : line) {
      // After this "XX.K017..DHZ,1.5" with a carriage return at its end reads as two plain fields.
      if (c == ',' || c == '\t' || c == '\r') c = ' ';
    }
    std::istringstream fields(line);
    std::string id, weight, more;
    if (!(fields >> id)) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    char* end = nullptr;
    // Without a weight `end` stays null, but the empty string is refused first. The number must
    // use up the whole word, so "1.5x" is refused too.
    const double w = (fields >> weight) ? std::strtod(weight.c_str(), &end) : -1;
    if (weight.empty() || end != weight.c_str() + weight.size() || !std::isfinite(w) || w < 0 ||
        (fields >> more)) {
      why = where + "a channel's id and its weight (0 or more) are needed: XX.K017..DHZ 1.5";
      return std::nullopt;
    }
    if (std::count(id.begin(), id.end(), '.') != 3) {
      why = where + "'" + id + "' is no channel id (NET.STA.LOC.CHA)";
      return std::nullopt;
    }
    if (!weights.emplace(id, w).second) {
      why = where + id + " is named twice";
      return std::nullopt;
    }
  }
  if (weights.empty()) {
    why = "names no channel";
    return std::nullopt;
  }
  return weights;
}

Coincidence::Coincidence(double threshold, Weights weights)
    : threshold_(threshold), weights_(std::move(weights)) {}

// A channel listed with weight 0 still counts: it adds nothing to the sum, but it joins events and
// can lengthen them.
bool Coincidence::Counts(const std::string& id) const {
  return !weights_ || weights_->count(id) > 0;
}

double Coincidence::WeightOf(const std::string& id) const {
  if (!weights_) return 1;
  const auto found = weights_->find(id);
  return found == weights_->end() ? 0 : found->second;
}

void Coincidence::Add(const Trigger& trigger) {
  if (Counts(trigger.Id)) waiting_.insert(trigger);
}

std::vector<Event> Coincidence::Decide(Micros settled) {
  std::vector<Event> events;
  while (!waiting_.empty()) {
    const auto first = waiting_.begin();
    Event e;
    e.Time = first->On;
    e.End = first->Off;
    e.CoincidenceSum = WeightOf(first->Id);
    e.Triggers.push_back(*first);
    // Every later trigger of another channel that begins before the event's end so far.
    for (auto t = std::next(first); t != waiting_.end(); ++t) {
      bool taken = false;
      // A further trigger of a channel already taken is passed over and stays in the set, to begin
      // a candidate of its own later.
      for (const Trigger& in : e.Triggers) taken = taken || in.Id == t->Id;
      if (taken) continue;
      if (t->On > e.End) break;
      e.Triggers.push_back(*t);
      e.CoincidenceSum += WeightOf(t->Id);
      e.End = std::max(e.End, t->Off);
    }
    // A trigger still to come (beginning after `settled`) could join it: wait for it.
    if (e.End > settled) break;
    // Only the first trigger goes; the others may still begin candidates. With A 0-10, B 5-15, C
    // 12-20 and a threshold of 2, A's candidate takes all three and ends at 20. B's, with C, also
    // ends at 20 and is dropped as a part; C alone sums to 1.
    waiting_.erase(first);
    if (e.CoincidenceSum < threshold_) continue;
    if (lastOff_ && e.End <= *lastOff_) continue;  // a part of the event before
    lastOff_ = e.End;
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace kuvo::detect
