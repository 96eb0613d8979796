// The epochs of a station's channels over many recordings: one epoch per stream for as long as
// its settings stay the same, however many recordings it took, and the recordings that
// contradict each other (the same stream at the same time with other settings).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/mseed_trace.h"
#include "archive/utc_time.h"

namespace kuvo::archive {

struct ChannelEpoch {
  enum class Kind : uint8_t { kData, kShift, kSatellites, kTemperature };
  StreamCode Code;
  Kind What = Kind::kData;
  char Component = 'Z';
  int32_t SampleRate = 0;
  int32_t Gain = 0;  // of the data channels; 0 for the state-of-health channels
  Micros Start = 0, End = 0;
  bool Open = false;     // an operating station's current epoch: no end date
  std::string Recorder;  // the data logger: recorder number and version
  std::string Source;    // the recording it was read from (of a merged epoch, the first)
};

// The epochs of each stream, given one per recording, merged: recordings of a stream one after
// the other with the same settings (rate, gain, recorder) become one epoch from the earliest
// start to the latest end; other settings begin a new epoch. The streams keep the order in which
// they first appear, each one's epochs in time order. Returns, for each pair of recordings of a
// stream that overlap in time with other settings, what contradicts (empty: the epochs hold).
std::vector<std::string> MergeEpochs(std::vector<ChannelEpoch>& epochs);

// Leaves the last epoch of each stream open, for a station that is still recording; the epochs
// as MergeEpochs leaves them.
void OpenLastEpochs(std::vector<ChannelEpoch>& epochs);

}  // namespace kuvo::archive
