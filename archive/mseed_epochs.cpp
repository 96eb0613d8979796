// Reading miniSEED record headers into channel epochs.
#include "archive/mseed_epochs.h"

#include <libmseed.h>

#include <cmath>
#include <map>

#include "archive/channel_codes.h"

namespace kuvo::archive {
namespace {

// Goes once through a miniSEED file's record headers and keeps one epoch for each pair of stream
// code and sample rate, widened as further records of that pair come. Records without samples,
// with an unusable rate, or of a data channel when no gain is given add nothing. What was refused
// is noted in the loop and told after it, so the epochs found are returned even beside a Failure.
std::string Trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

MseedEpochs EpochsOfMseed(const std::filesystem::path& file, std::optional<int32_t> gain) {
  MseedEpochs out;
  std::map<std::pair<std::string, int32_t>, size_t> index;  // stream and rate: epoch
  MSFileParam* param = nullptr;
  MSRecord* msr = nullptr;
  int status;
  int64_t otherRates = 0;
  bool needsGain = false;
  while ((status = ms_readmsr_r(&param, &msr, file.c_str(), 0, nullptr, nullptr, 1, 0, 0)) ==
         MS_NOERROR) {
    if (msr->samplecnt <= 0) continue;
    StreamCode code{Trimmed(msr->network), Trimmed(msr->station), Trimmed(msr->location),
                    Trimmed(msr->channel)};
    // The recorder's rates are whole samples a second.
    const double rate = msr->samprate;
    // Written as a negated range so that a NaN rate is refused too, before the cast to an integer
    // below.
    if (!(rate >= 1 && rate <= 100'000) || rate != std::round(rate)) {
      ++otherRates;
      continue;
    }
    const ChannelEpoch::Kind kind = code.Channel == kShiftChannel ? ChannelEpoch::Kind::kShift
                                    : code.Channel == kSatellitesChannel
                                        ? ChannelEpoch::Kind::kSatellites
                                        : ChannelEpoch::Kind::kData;
    if (kind == ChannelEpoch::Kind::kData && !gain) {
      needsGain = true;
      continue;
    }
    const auto r = static_cast<int32_t>(rate);
    const Micros first = msr->starttime;
    // The time of the last sample itself, not the end of its period: 100 samples at 100 a second
    // end 990,000 microseconds after the first.
    const Micros last = first + std::llround(static_cast<double>(msr->samplecnt - 1) * 1e6 / rate);
    // The map holds places in Epochs, not pointers, because push_back may move the elements.
    const auto [at, added] = index.try_emplace({code.Name(), r}, out.Epochs.size());
    if (added) {
      ChannelEpoch e;
      e.Code = code;
      e.What = kind;
      e.Component = code.Channel.empty() ? 'Z' : code.Channel.back();
      e.SampleRate = r;
      e.Gain = kind == ChannelEpoch::Kind::kData ? *gain : 0;
      e.Start = first;
      e.End = last;
      e.Recorder = "KUVO recorder";
      e.Source = file.string();
      out.Epochs.push_back(e);
    } else {
      ChannelEpoch& e = out.Epochs[at->second];
      // Records may come in any order; a gap between them does not split the epoch.
      e.Start = std::min(e.Start, first);
      e.End = std::max(e.End, last);
    }
  }
  // A null file name makes libmseed close the file and free both the reader state and the record.
  ms_readmsr_r(&param, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  if (status != MS_ENDOFFILE) {
    out.Failure = std::string("cannot be read as miniSEED past this point: ") + ms_errorstr(status);
  }
  if (needsGain) {
    out.Failure =
        "miniSEED does not carry the recorder's gain, so its data channels cannot be "
        "described: give --gain";
  }
  if (otherRates > 0) {
    out.Warnings.push_back(std::to_string(otherRates) +
                           " records at a rate that is no whole number of samples a second from 1 "
                           "to 100000 left out");
  }
  return out;
}

}  // namespace kuvo::archive
