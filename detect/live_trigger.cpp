// The station's channels into triggers and coincidences.
#include "detect/live_trigger.h"

#include <algorithm>

#include "quality/day_plot_input.h"

namespace kuvo::detect {

LiveTrigger::LiveTrigger(TriggerSettings settings, std::optional<CoincidenceSettings> coincidence,
                         std::vector<std::string> wanted)
    : settings_(std::move(settings)), wanted_(std::move(wanted)) {
  if (coincidence) coincidence_.emplace(coincidence->Threshold, coincidence->ChannelWeights);
}

LiveTrigger::~LiveTrigger() = default;

void LiveTrigger::Channels(const std::vector<archive::StreamCode>& codes, int32_t rate) {
  run_.clear();
  for (const archive::StreamCode& code : codes) {
    const std::string id = code.Name();
    const bool wanted =
        wanted_.empty() || std::any_of(wanted_.begin(), wanted_.end(), [&](const std::string& w) {
          return quality::ChannelFits(id, w);
        });
    auto found = channels_.find(id);
    if (found != channels_.end() && found->second->Rate() != rate) {
      // The recorder came back at another rate: the channel begins anew.
      found->second->End();
      channels_.erase(found);
      found = channels_.end();
    }
    if (wanted && found == channels_.end()) {
      std::string why;
      std::unique_ptr<ChannelTrigger> made = ChannelTrigger::Make(id, rate, settings_, why);
      if (made) {
        made->Found = [this](const Trigger& t) {
          if (OnTrigger) OnTrigger(t);
          if (coincidence_) coincidence_->Add(t);
        };
        found = channels_.emplace(id, std::move(made)).first;
      } else if (refused_[id] != why) {
        refused_[id] = why;
        if (OnNote) OnNote(why + ": not triggered");
      }
    }
    run_.push_back(wanted && found != channels_.end() ? found->second.get() : nullptr);
  }
}

void LiveTrigger::Block(const archive::TimedBlock& block) {
  const quality::SampleClock clock;
  for (size_t c = 0; c < run_.size(); ++c) {
    if (run_[c]) run_[c]->Add(block.Time, block.Samples[c], clock);
  }
  latest_ = block.Time;
  // Every trigger beginning up to now is known: those ended are in, those still on begin the
  // part that is not settled.
  Micros settled = block.Time;
  for (const ChannelTrigger* c : run_) {
    if (c && c->OpenSince()) settled = std::min(settled, *c->OpenSince() - 1);
  }
  Decide(settled);
}

void LiveTrigger::RunEnded() {
  for (ChannelTrigger* c : run_) {
    if (c) c->End();
  }
  run_.clear();
  // A later run's samples come later: everything up to the last block is settled.
  if (latest_) Decide(*latest_);
}

void LiveTrigger::Decide(Micros settled) {
  if (!coincidence_) return;
  for (const Event& e : coincidence_->Decide(settled)) {
    if (OnEvent) OnEvent(e);
  }
}

}  // namespace kuvo::detect
