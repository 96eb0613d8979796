// What a station keeps of each server it pushes to: from when it began, and for each stream the
// last record the server acknowledged (the time of its last sample). One small text file per
// station and server, written beside and renamed over, so that a crash or a power cut leaves
// the old state or the new one, never half of one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive/mseed_trace.h"
#include "uplink/record_memory.h"

namespace kuvo::uplink {

struct AckedStream {
  archive::StreamCode Code;
  archive::Micros Last = 0;  // the last sample of the last record acknowledged
};

struct LinkState {
  std::string Server;  // HOST:PORT, as given
  // Records that begin before this are not sent: the start of the first record the station
  // had for the server. kNever until then.
  archive::Micros Since = kNever;
  std::vector<AckedStream> Acked;

  bool Begun() const { return Since != kNever; }
  // The first record is there: nothing before it is sent.
  void Begin(archive::Micros since);

  // The stream's entry, made when it has none.
  AckedStream& Of(const archive::StreamCode& code);
  const AckedStream* Find(const archive::StreamCode& code) const;
};

// "datalink-ring.example.org-16000.state": the file of a server given as HOST:PORT.
std::string StateFileName(const std::string& server);

// The state in the file; none when there is no file. A file that cannot be read sets `why`.
std::optional<LinkState> ReadLinkState(const std::filesystem::path& file, std::string& why);
// Writes the state durably; why it could not, or empty.
std::string WriteLinkState(const std::filesystem::path& file, const LinkState& state);

// "XX.K017..DHZ" back into its codes; none when it is not four codes.
std::optional<archive::StreamCode> ParseStreamName(const std::string& name);

}  // namespace kuvo::uplink
