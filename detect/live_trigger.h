// The station's trigger: every data channel of the live archive's runs, fed with the samples as
// the archive dates them (so its times are the archive's), each trigger told as it ends and each
// coincidence among the station's channels as soon as no trigger still to come could change it.
// It works on the archive's thread in a few operations a sample; whatever it tells is for the
// caller to write without waiting on anything.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/dated_samples.h"
#include "detect/channel_trigger.h"
#include "detect/coincidence.h"

namespace kuvo::detect {

struct CoincidenceSettings {
  double Threshold = 2;
  Weights ChannelWeights;
};

class LiveTrigger : public archive::DatedSamples {
 public:
  // `wanted` as TriggerCollection takes it; empty for every data channel.
  LiveTrigger(TriggerSettings settings, std::optional<CoincidenceSettings> coincidence,
              std::vector<std::string> wanted = {});
  ~LiveTrigger() override;

  void Channels(const std::vector<archive::StreamCode>& codes, int32_t rate) override;
  void Block(const archive::TimedBlock& block) override;
  void RunEnded() override;

  std::function<void(const Trigger&)> OnTrigger;
  std::function<void(const Event&)> OnEvent;
  // A channel that cannot be triggered at its rate (said once for each).
  std::function<void(const std::string&)> OnNote;

 private:
  void Decide(Micros settled);

  TriggerSettings settings_;
  std::vector<std::string> wanted_;
  std::optional<Coincidence> coincidence_;
  std::map<std::string, std::unique_ptr<ChannelTrigger>> channels_;
  std::map<std::string, std::string> refused_;  // id: why, said once
  std::vector<ChannelTrigger*> run_;  // the run's channels in block order (null: not taken)
  std::optional<Micros> latest_;      // the run's last block
};

}  // namespace kuvo::detect
