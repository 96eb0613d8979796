// The offload report's reader of recordings: a recording on the card read whole through the
// timing rule, its samples' coverage turned into gaps of UTC time, and each channel's noise
// per day: its sample statistics and the 1-10 Hz power of its hour-long PPSD segments, in
// counts, or in acceleration when the sensor is known (the gain from each recording's header).
#pragma once

#include <memory>
#include <vector>

#include "copier/recording_summary.h"
#include "quality/ppsd.h"

namespace kuvo::copier {

// The channels' PPSDs of the file read last: a recording split into files of less than an hour
// still makes segments when the next file goes on where the last one ended.
struct CarriedSpectra {
  double Rate = 0;
  int32_t Gain = 0;  // of the response removed (with a sensor)
  std::vector<std::unique_ptr<quality::ChannelPpsd>> Channels;
  quality::Micros Next = 0;  // the time of the sample after the last one read
};

class ArchiveSummarizer : public RecordingSummarizer {
 public:
  // No sensor (none): the noise in counts.
  explicit ArchiveSummarizer(response::SensorResponse sensor = {});
  ~ArchiveSummarizer() override;
  SummaryResult Summarize(const std::string& path) override;
  response::SensorResponse Sensor() const override { return sensor_; }

 private:
  response::SensorResponse sensor_;
  std::unique_ptr<CarriedSpectra> spectra_;
};

}  // namespace kuvo::copier
