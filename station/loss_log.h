// The losses of a station's stream as its log tells them: every gap in what the live archive
// writes (a record that begins later than the one before it ended: seconds lost on the line, the
// recorder starting again, a pulled port, this program started again) and every stretch of
// timing quality below 50, each with its streams, its start and its length. It looks at the
// records as the archive writes them, whatever decided their times; the record before the first
// one of a stream after a start is read from the archive, so that the gap over a restart is told
// too. The channels that share a loss (a recorder's three) share its line; the state-of-health
// channels, which follow the data, are not told.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/mseed_trace.h"

namespace kuvo::station {

// Below this timing quality a record's time is not sure to the sample: counted from a mark,
// or dated by the computer's clock.
inline constexpr int kGoodTimingQuality = 50;

class LossLog : public archive::RecordSink {
 public:
  // `sds`: the archive the records go to; `say`: one line for the log.
  LossLog(std::filesystem::path sds, std::function<void(const std::string&)> say);

  void Record(const archive::StreamCode& code, const archive::RecordSpan& span,
              std::span<const char> bytes) override;
  // Tells what was found since the last call.
  void Tell();
  // The end: a timing quality still below 50 is told with its length so far.
  void Close();

 private:
  enum class Kind { kGap, kLow, kGood, kStillLow };
  struct Finding {
    Kind What;
    std::string Group;  // NET.STA.LOC. and the channel's band and instrument
    std::vector<std::string> Channels;
    archive::Micros Start = 0;
    archive::Micros Length = 0;
    int Quality = 0;
    archive::Micros Since = 0;  // kGood: when the quality fell
  };
  struct Stream {
    archive::StreamCode Code;
    std::optional<archive::Micros> Next;  // when the sample after the last record was due
    std::optional<archive::Micros> LowSince;
    archive::Micros LastEnd = 0;  // after the last record's last sample
  };
  void Found(Finding finding, const archive::StreamCode& code);
  std::optional<archive::Micros> EndInArchive(const archive::StreamCode& code,
                                              const archive::RecordSpan& span,
                                              size_t recordLength) const;
  std::string Line(const Finding& f) const;

  std::filesystem::path sds_;
  std::function<void(const std::string&)> say_;
  std::map<std::string, Stream> streams_;  // by NET.STA.LOC.CHA
  std::vector<std::string> order_;         // the streams in the order they came
  std::vector<Finding> found_;
};

}  // namespace kuvo::station
