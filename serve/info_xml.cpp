// INFO answers.
#include "serve/info_xml.h"

#include <libmseed.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/xml_text.h"
#include "serve/seedlink_texts.h"

namespace kuvo::serve {
namespace {

// Builds the XML answer to an INFO request and wraps it in miniSEED records for sending. InfoXml
// groups the store's streams by station through Stations, then lets StationOpen, Streams and
// Connections write as much as the level asks for. InfoPackets takes the finished text, has
// libmseed pack it into records and puts a SLINFO header before each. A Station only points to its
// stream spans, so these must stay in place until the text is written.
struct Station {
  std::string Network, Name;
  int64_t First = -1, Last = -1;
  std::vector<const StreamSpan*> Streams;
};

std::vector<Station> Stations(const ServeIdentity& identity, const RecordStore& store) {
  std::vector<Station> out;
  for (const StreamSpan& s : store.Streams()) {
    auto st = std::find_if(out.begin(), out.end(), [&](const Station& x) {
      return x.Network == s.Code.Network && x.Name == s.Code.Station;
    });
    if (st == out.end())
      st = out.insert(out.end(), Station{s.Code.Network, s.Code.Station, -1, -1, {}});
    // -1 means no record yet and would win a plain minimum, so the first span replaces it. Spans 5
    // to 90 and 12 to 40 give a station from 5 to 90.
    st->First = st->First < 0 ? s.FirstOrdinal : std::min(st->First, s.FirstOrdinal);
    st->Last = std::max(st->Last, s.LastOrdinal);
    st->Streams.push_back(&s);
  }
  // The station is there before its first record.
  if (out.empty() && !identity.Station.empty())
    out.push_back(Station{identity.Network, identity.Station, -1, -1, {}});
  return out;
}

// Escapes the value here, so callers pass raw text; escaping it before as well would show up
// doubled.
std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + XmlEscaped(value) + "\"";
}

// Leaves the tag open, since only InfoXml knows whether children follow. end_seq is one past the
// last record: Last 90 gives 91, and a station without records gives 0 for both ends.
std::string StationOpen(const Station& s, const ServeIdentity& identity) {
  return "<station" + Attr("name", s.Name) + Attr("network", s.Network) +
         Attr("description", identity.Description) +
         Attr("begin_seq", SequenceText(std::max<int64_t>(s.First, 0))) +
         Attr("end_seq", SequenceText(std::max<int64_t>(s.Last + 1, 0))) +
         Attr("stream_check", "enabled");
}

// The streams, with their gaps where asked for (the threshold in microseconds: half a sample
// period, as gaps are found).
std::string Streams(const Station& s, bool gaps) {
  std::string out;
  for (const StreamSpan* span : s.Streams) {
    out += "  <stream" + Attr("location", span->Code.Location) +
           Attr("seedname", span->Code.Channel) + Attr("type", "D") +
           Attr("begin_time", InfoTime(span->Begin)) + Attr("end_time", InfoTime(span->End)) +
           Attr("begin_recno", std::to_string(span->FirstOrdinal)) +
           Attr("end_recno", std::to_string(span->LastOrdinal)) +
           Attr("gap_check", gaps ? "enabled" : "disabled") +
           Attr("gap_treshold", std::to_string(gaps ? span->Period / 2 : 0));
    // A stream without gaps to list closes its own tag; otherwise the gaps become children and
    // need a closing tag.
    if (!gaps || span->Gaps.empty()) {
      out += "/>\n";
      continue;
    }
    out += ">\n";
    for (const StreamGap& g : span->Gaps)
      out += "   <gap" + Attr("begin_time", InfoTime(g.Begin)) + Attr("end_time", InfoTime(g.End)) +
             "/>\n";
    out += "  </stream>\n";
  }
  return out;
}

std::string Connections(const std::vector<ConnectionView>& connections) {
  std::string out;
  for (const ConnectionView& c : connections) {
    // A negative ordinal means the client has no position yet. The current position is tested
    // separately below, as one may be set without the other.
    const bool known = c.BeginOrdinal >= 0;
    out += "  <connection" + Attr("host", c.Host) + Attr("port", std::to_string(c.Port)) +
           Attr("ctime", InfoTime(c.Connected)) +
           Attr("begin_seq", known ? SequenceText(c.BeginOrdinal) : "unset") +
           Attr("current_seq", c.CurrentOrdinal >= 0 ? SequenceText(c.CurrentOrdinal) : "unset") +
           Attr("sequence_gaps", "0") + Attr("txcount", std::to_string(c.Packets)) +
           Attr("totBytes", std::to_string(c.Bytes)) +
           Attr("begin_seq_valid", known ? "yes" : "no") +
           Attr("realtime", c.Streaming && !c.Dialup ? "yes" : "no") +
           Attr("end_of_data", c.EndOfData ? "yes" : "no") + ">\n";
    for (const std::string& p : c.Selectors) out += "   <selector" + Attr("pattern", p) + "/>\n";
    out += "  </connection>\n";
  }
  return out;
}

// The callback msr_pack calls for each finished record. It copies the bytes, because the buffer
// belongs to libmseed and does not outlast the packing.
void Collect(char* record, int length, void* out) {
  static_cast<std::string*>(out)->append(record, static_cast<size_t>(length));
}

}  // namespace

std::optional<InfoLevel> ParseInfoLevel(const std::string& word) {
  std::string w = word;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<const char*, InfoLevel> kLevels[] = {
      {"ID", InfoLevel::kId},
      {"CAPABILITIES", InfoLevel::kCapabilities},
      {"STATIONS", InfoLevel::kStations},
      {"STREAMS", InfoLevel::kStreams},
      {"GAPS", InfoLevel::kGaps},
      {"CONNECTIONS", InfoLevel::kConnections},
      {"ALL", InfoLevel::kAll}};
  for (const auto& [name, level] : kLevels) {
    if (w == name) return level;
  }
  return std::nullopt;
}

std::string InfoXml(InfoLevel level, const ServeIdentity& identity, const RecordStore& store,
                    const std::vector<ConnectionView>& connections) {
  std::string xml = "<?xml version=\"1.0\"?>\n<seedlink" + Attr("software", VersionLine()) +
                    Attr("organization", identity.Description) +
                    Attr("started", InfoTime(identity.Started));
  // ID is the header alone, so the root element closes itself and the store is not looked at.
  if (level == InfoLevel::kId) return xml + "/>\n";
  xml += ">\n";
  if (level == InfoLevel::kCapabilities) {
    for (const char* c :
         {"dialup", "multistation", "window-extraction", "info:id", "info:capabilities",
          "info:stations", "info:streams", "info:gaps", "info:connections", "info:all"}) {
      xml += " <capability" + Attr("name", c) + "/>\n";
    }
    return xml + "</seedlink>\n";
  }
  for (const Station& s : Stations(identity, store)) {
    xml += " " + StationOpen(s, identity);
    // Stays empty for STATIONS, and for CONNECTIONS with no clients, and the station tag then
    // closes itself. The connection list is not split by station: each station element gets the
    // whole of it.
    std::string inner;
    if (level == InfoLevel::kStreams || level == InfoLevel::kGaps || level == InfoLevel::kAll)
      inner += Streams(s, level == InfoLevel::kGaps || level == InfoLevel::kAll);
    if (level == InfoLevel::kConnections || level == InfoLevel::kAll)
      inner += Connections(connections);
    xml += inner.empty() ? "/>\n" : ">\n" + inner + " </station>\n";
  }
  return xml + "</seedlink>\n";
}

// Each packet is an 8-byte header followed by one record. The channel tells the client whether the
// text is an answer (LOG) or an error (ERR).
std::string InfoPackets(const std::string& xml, archive::Micros now, bool error) {
  std::string records;
  MSRecord* msr = msr_init(nullptr);
  std::strcpy(msr->network, "XX");
  std::strcpy(msr->station, "INFO");
  std::strcpy(msr->channel, error ? "ERR" : "LOG");
  msr->dataquality = 'D';
  msr->reclen = static_cast<int>(kRecordBytes);
  msr->encoding = DE_ASCII;
  msr->byteorder = 1;
  msr->starttime = now;
  // A rate of 0 marks the record as text and not a time series; each character counts as one
  // sample.
  msr->samprate = 0;
  msr->sampletype = 'a';
  msr->datasamples = const_cast<char*>(xml.data());
  msr->numsamples = static_cast<int64_t>(xml.size());
  int64_t packed = 0;
  // The flag 1 flushes: the last characters are packed even though they do not fill a record.
  // Without it the end of the XML would be missing.
  msr_pack(msr, Collect, &records, &packed, 1, 0);
  msr->datasamples = nullptr;  // not libmseed's to free
  msr_free(&msr);

  std::string packets;
  const size_t count = records.size() / kRecordBytes;
  for (size_t i = 0; i < count; ++i) {
    // The asterisk says that more packets follow and the blank marks the last: three records get
    // "*", "*" and a blank. Both texts must stay 8 characters long, as the record follows
    // directly.
    packets += i + 1 < count ? "SLINFO *" : "SLINFO  ";
    packets.append(records, i * kRecordBytes, kRecordBytes);
  }
  return packets;
}

}  // namespace kuvo::serve
