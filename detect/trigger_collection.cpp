// Every channel's triggers, kept as they are found.
#include "detect/trigger_collection.h"

#include <algorithm>

#include "archive/channel_codes.h"
#include "quality/day_plot_input.h"

namespace kuvo::detect {

// The code is what follows the last dot, or the whole id when it has none: "XX.K017..DHZ" gives
// "DHZ", whose middle letter H is accepted. The length is checked first, so code[1] exists.
bool GroundMotion(const std::string& id) {
  const size_t dot = id.rfind('.');
  const std::string code = dot == std::string::npos ? id : id.substr(dot + 1);
  if (code.size() != 3 || code == archive::kShiftChannel || code == archive::kSatellitesChannel) {
    return false;
  }
  return std::string_view("HLNP").find(code[1]) != std::string_view::npos;
}

TriggerCollection::TriggerCollection(TriggerSettings settings, std::vector<std::string> wanted)
    : settings_(std::move(settings)), wanted_(std::move(wanted)) {}

// Each id is decided once, and the answer is kept in channels_ or leftOut_. A channel that comes
// again at the same rate gets the same trigger back, so it runs on across files. Null with `why`
// set means a change of rate; the other refusals leave `why` as it was.
quality::SampleSink* TriggerCollection::Channel(const std::string& id, double rate,
                                                std::optional<int32_t>, std::string& why) {
  if (const auto found = channels_.find(id); found != channels_.end()) {
    ChannelTrigger& c = *found->second;
    if (c.Rate() == rate) return &c;
    why = id + " comes at " + std::to_string(rate) + " sps here and at " +
          std::to_string(c.Rate()) + " sps before";
    return nullptr;
  }
  // Asked before the choice below, so that a channel that does not fit adds its reason to unfit_
  // only once.
  if (leftOut_.count(id)) return nullptr;
  const bool wanted = Takes ? Takes(id)
                      : wanted_.empty()
                          ? GroundMotion(id)
                          : std::any_of(wanted_.begin(), wanted_.end(), [&](const std::string& w) {
                              return quality::ChannelFits(id, w);
                            });
  if (!wanted) {
    leftOut_.insert(id);
    return nullptr;
  }
  // A channel the settings do not fit (its rate) is left out with a word; the file's other
  // channels are read all the same.
  std::string unfit;
  std::unique_ptr<ChannelTrigger> made = ChannelTrigger::Make(id, rate, settings_, unfit);
  if (!made) {
    leftOut_.insert(id);
    unfit_.push_back(unfit);
    return nullptr;
  }
  // The callback holds this collection's address, so the collection must not move once it has a
  // channel.
  made->Found = [this](const Trigger& t) { found_.push_back(t); };
  return channels_.emplace(id, std::move(made)).first->second.get();
}

std::vector<Trigger> TriggerCollection::Finish() {
  // Ending the channels comes before the copy, so that triggers still on reach found_ through the
  // callback.
  for (auto& [id, c] : channels_) c->End();
  std::vector<Trigger> all = found_;
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<Trigger> TriggerCollection::Within(const std::string& id, Micros from,
                                               Micros to) const {
  std::vector<Trigger> within;
  for (const Trigger& t : found_) {
    // For [100, 200) a trigger from 50 to 100 counts, its off sample lying inside, and one that
    // starts at 200 does not.
    if (t.Id == id && t.Off >= from && t.On < to) within.push_back(t);
  }
  if (const auto c = channels_.find(id); c != channels_.end()) {
    if (const std::optional<Micros> on = c->second->OpenSince(); on && *on < to) {
      // The peak stays 0 because the trigger has not ended; found_ gets it only when it does.
      within.push_back({id, *on, to, 0});
    }
  }
  std::sort(within.begin(), within.end());
  return within;
}

std::vector<std::string> TriggerCollection::Taken() const {
  std::vector<std::string> ids;
  for (const auto& [id, c] : channels_) ids.push_back(id);
  return ids;
}

std::vector<std::string> TriggerCollection::Notes() const {
  std::vector<std::string> notes;
  for (const std::string& why : unfit_) notes.push_back(why + ": left out");
  for (const auto& [id, c] : channels_) {
    if (c->Repeated() == 0) continue;
    notes.push_back(id + ": " + std::to_string(c->Repeated()) +
                    " samples at times read before left out (files given twice, overlapping or "
                    "out of time order)");
  }
  return notes;
}

quality::SampleSink* TimeWindowSinks::Channel(const std::string& id, double rate,
                                              std::optional<int32_t> gain, std::string& why) {
  quality::SampleSink* sink = into_.Channel(id, rate, gain, why);
  if (!sink) return nullptr;
  // Keyed by the inner sink, so a channel asked for again gets the same window. A std::map does
  // not move its elements as it grows, so the pointers given out stay good.
  Window& w = windows_[sink];
  w.Into = sink;
  w.From = from_;
  w.To = to_;
  return &w;
}

}  // namespace kuvo::detect
