// The answers to INFO: XML documents about the server, its stations, streams and connections,
// sent as SLINFO packets (each a 512-byte miniSEED log record holding the next piece of the
// text, "SLINFO *" while more follow and "SLINFO  " for the last). A level the server does not
// serve is answered as the field's servers answer it: its identity on channel ERR, which a
// client reports and ends on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serve/record_store.h"

namespace kuvo::serve {

struct ServeIdentity {
  // The second line of HELLO and the organization of INFO answers.
  std::string Description = "KUVO station";
  // The station served, known before its first record (empty when only the recorder's own
  // header will name it).
  std::string Network = "XX", Station = "KUVO";
  archive::Micros Started = 0;
};

// One client as INFO CONNECTIONS shows it.
struct ConnectionView {
  std::string Host;
  int Port = 0;
  archive::Micros Connected = 0;
  int64_t BeginOrdinal = -1, CurrentOrdinal = -1;
  int64_t Packets = 0, Bytes = 0;
  bool Streaming = false, Dialup = false, EndOfData = false;
  std::vector<std::string> Selectors;
};

enum class InfoLevel { kId, kCapabilities, kStations, kStreams, kGaps, kConnections, kAll };
std::optional<InfoLevel> ParseInfoLevel(const std::string& word);

std::string InfoXml(InfoLevel level, const ServeIdentity& identity, const RecordStore& store,
                    const std::vector<ConnectionView>& connections);
// The packets that carry an INFO answer; `error`: the answer to a level not served, on channel
// ERR instead of LOG.
std::string InfoPackets(const std::string& xml, archive::Micros now, bool error = false);

}  // namespace kuvo::serve
