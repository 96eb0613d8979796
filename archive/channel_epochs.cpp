// Merging the channel epochs of many recordings.
#include "archive/channel_epochs.h"

#include <algorithm>

namespace kuvo::archive {
namespace {

// Groups the epochs by stream code, sorts each group by start, reports overlaps between unequal
// settings, then joins neighbours whose settings are equal. One comparison of rate, gain and
// recorder decides both steps. A conflict is only reported: both epochs still go into the merged
// list. Opening the last epochs relies on that list keeping each stream's epochs together and in
// time order.
bool SameSettings(const ChannelEpoch& a, const ChannelEpoch& b) {
  return a.SampleRate == b.SampleRate && a.Gain == b.Gain && a.Recorder == b.Recorder;
}

// "a.017 (100 sps, gain 16, 2026-12-15 12:00:00 to 12:00:02.99 UTC)": the settings in which
// the two differ, the recorder only where it is not the same.
std::string Described(const ChannelEpoch& e, const ChannelEpoch& other) {
  std::string settings;
  if (e.What == ChannelEpoch::Kind::kData) {
    settings = std::to_string(e.SampleRate) + " sps, gain " + std::to_string(e.Gain) + ", ";
  }
  if (e.Recorder != other.Recorder) settings += e.Recorder + ", ";
  return e.Source + " (" + settings + ReadableTime(e.Start) + " to " + ReadableTime(e.End) +
         " UTC)";
}

}  // namespace

std::vector<std::string> MergeEpochs(std::vector<ChannelEpoch>& epochs) {
  std::vector<StreamCode> streams;
  for (const ChannelEpoch& e : epochs) {
    if (std::find(streams.begin(), streams.end(), e.Code) == streams.end()) {
      streams.push_back(e.Code);
    }
  }
  std::vector<std::string> conflicts;
  std::vector<ChannelEpoch> merged;
  for (const StreamCode& code : streams) {
    std::vector<ChannelEpoch> mine;
    for (const ChannelEpoch& e : epochs) {
      if (e.Code == code) mine.push_back(e);
    }
    std::stable_sort(mine.begin(), mine.end(), [](const ChannelEpoch& a, const ChannelEpoch& b) {
      return a.Start < b.Start;
    });
    for (size_t i = 0; i < mine.size(); ++i) {
      // Sorted by start, so the first start past this end stops the search. Touching counts as
      // overlap: 0 to 10 and 10 to 20 conflict if their gains differ.
      for (size_t j = i + 1; j < mine.size() && mine[j].Start <= mine[i].End; ++j) {
        if (!SameSettings(mine[i], mine[j])) {
          conflicts.push_back(code.Name() + ": " + Described(mine[i], mine[j]) + " and " +
                              Described(mine[j], mine[i]) + " overlap with other settings");
        }
      }
    }
    for (const ChannelEpoch& e : mine) {
      // Only the last merged epoch is compared, so gains 16, 32, 16 give three epochs. Gaps do not
      // matter: 0 to 10 and 50 to 60 become 0 to 60.
      if (!merged.empty() && merged.back().Code == code && SameSettings(merged.back(), e)) {
        // A recording inside an earlier one must not pull the end back.
        merged.back().End = std::max(merged.back().End, e.End);
      } else {
        merged.push_back(e);
      }
    }
  }
  epochs = std::move(merged);
  return conflicts;
}

void OpenLastEpochs(std::vector<ChannelEpoch>& epochs) {
  for (size_t i = 0; i < epochs.size(); ++i) {
    // Earlier epochs of the stream are closed here too.
    epochs[i].Open = i + 1 == epochs.size() || !(epochs[i + 1].Code == epochs[i].Code);
  }
}

}  // namespace kuvo::archive
