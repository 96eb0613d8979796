// The responses of an FDSN StationXML document (schema 1.0, 1.1 or 1.2): every channel epoch of
// every station, with its response made ready to evaluate or the reason it cannot be used, and
// the epoch of a stream at a time. Read with libxml2, without network access or external
// entities.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "response/response.h"

namespace kuvo::response {

// Microseconds since 1970-01-01 UTC, the unit of the miniSEED times.
using Micros = int64_t;

struct ChannelEpoch {
  std::string Network, Station, Location, Channel;
  Micros Start = 0;
  std::optional<Micros> End;  // open: still operating
  double SampleRate = 0;      // 0 where the document does not say
  std::optional<Response> Resp;
  std::string Refusal;  // why there is no response to use
  // NET.STA.LOC.CHA.
  std::string Id() const { return Network + "." + Station + "." + Location + "." + Channel; }
};

class Inventory {
 public:
  // The document in a file (at most kLargestDocument bytes) or in memory; empty with `error`
  // set when it is no StationXML.
  static std::optional<Inventory> Read(const std::filesystem::path& file, std::string& error);
  static std::optional<Inventory> Parse(std::string_view text, std::string& error);

  // The epoch of stream `id` (NET.STA.LOC.CHA) holding `time` (its start and end included),
  // the latest to start where two do; null when none does.
  const ChannelEpoch* Find(const std::string& id, Micros time) const;
  // The epochs of `id`, in time order; empty when the document has none.
  std::vector<const ChannelEpoch*> EpochsOf(const std::string& id) const;
  const std::vector<ChannelEpoch>& Channels() const { return channels_; }

  // A network's whole inventory at the response level is some megabytes a station; more than
  // this is no document we read into memory.
  static constexpr uintmax_t kLargestDocument = 512u << 20;

 private:
  std::vector<ChannelEpoch> channels_;
};

// The instant of an ISO 8601 date and time as StationXML writes them ("2010-01-01T00:00:00",
// with a fraction, "Z" or an offset such as "+01:00"); empty when it is none.
std::optional<Micros> ParseIsoTime(std::string_view text);

}  // namespace kuvo::response
