// kuvo record's DataLink options.
#include "cli/datalink_options.h"

#include <sys/utsname.h>
#include <unistd.h>

#include "uplink/link_socket.h"

namespace kuvo::cli {

// Turns the DataLink command-line options into the uplink's settings and into the lines printed at
// the start. Options are checked as they are taken and collected in a DataLinkOptions. A caller
// that wants the uplink to keep its own archive must call OwnDataLinkArchive before
// DataLinkSettings, because the latter copies the state folder and the ownership flag into the
// settings. DataLinkStartLines reads the options and the finished settings, so it comes last.
const char* const kDataLinkOptionsUsage =
    "  --datalink HOST:PORT     also write every record to a DataLink server (a network's\n"
    "                           ringserver, usually port 16000); tls://HOST:PORT over TLS;\n"
    "                           may be given twice, for two servers\n"
    "  --datalink-state DIR     where what each server acknowledged is kept (DATA/datalink,\n"
    "                           else SDS/datalink/NET.STA)\n"
    "  --datalink-ca FILE       the certificates a tls:// server's must be signed by (the\n"
    "                           system's)\n"
    "  --datalink-keep DAYS     without --sds and --seedlink, the records kept for the servers\n"
    "                           in DIR/archive, at most this many days (7)\n";

bool TakeDataLinkOption(ArgList& args, const std::string& a, DataLinkOptions& o) {
  if (a == "--datalink") {
    const std::string v = args.Value(a);
    // Parsed here only as a check: the text is what gets stored. DataLinkSettings parses it again
    // and dereferences the result untested, so nothing that fails here may enter Servers.
    if (!uplink::ParseEndpoint(v))
      throw UsageError("--datalink takes HOST:PORT or tls://HOST:PORT, not '" + v + "'");
    if (o.Servers.size() == 2) throw UsageError("--datalink is given for two servers at most");
    for (const std::string& s : o.Servers) {
      if (s == v) throw UsageError("--datalink " + v + " is given twice");
    }
    o.Servers.push_back(v);
  } else if (a == "--datalink-state") {
    o.StateDir = args.Value(a);
  } else if (a == "--datalink-ca") {
    o.CaFile = args.Value(a);
  } else if (a == "--datalink-keep") {
    o.KeepDays = args.IntValue(a, 1, 3650);
  } else {
    // Nothing has been taken from args by now, so the caller can still offer the same option to
    // another parser.
    return false;
  }
  return true;
}

std::filesystem::path OwnDataLinkArchive(DataLinkOptions& o, const std::filesystem::path& data) {
  // Written back into o so that DataLinkSettings finds the folder set and keeps it; the archive
  // then lies below the state it belongs to.
  if (o.StateDir.empty()) o.StateDir = data / "datalink";
  o.OwnArchive = true;
  return o.StateDir / "archive";
}

uplink::UplinkSettings DataLinkSettings(DataLinkOptions& o, const std::filesystem::path& data,
                                        const std::filesystem::path& sds,
                                        const archive::CodeSettings& codes) {
  uplink::UplinkSettings s;
  // An explicit folder wins, then DATA, then the SDS root. With network XX and station ABCD the
  // last gives SDS/datalink/XX.ABCD.
  if (o.StateDir.empty()) {
    if (!data.empty()) {
      o.StateDir = data / "datalink";
    } else if (codes.Station) {
      // An SDS archive may be shared by several stations: each keeps its own state.
      o.StateDir = sds / "datalink" / (codes.Network + "." + *codes.Station);
    } else {
      throw UsageError("--datalink without --data needs --station or --datalink-state DIR");
    }
  }
  if (!o.CaFile.empty() && ::access(o.CaFile.c_str(), R_OK) != 0)
    throw UsageError("--datalink-ca " + o.CaFile + " cannot be read");
  for (const std::string& server : o.Servers) s.Servers.push_back(*uplink::ParseEndpoint(server));
  s.Tls.CaFile = o.CaFile;
  s.StateDir = o.StateDir;
  s.Archive = sds;
  s.OwnArchive = o.OwnArchive;
  s.KeepDays = o.KeepDays;
  // What the server lists the connection as: the program, the station, its process, the machine.
  utsname machine{};
  ::uname(&machine);
  // For example kuvo:XX.ABCD:4321:x86_64; without a station code the word "station" takes its
  // place.
  s.ClientId = "kuvo:" + codes.Network + "." + codes.Station.value_or("station") + ":" +
               std::to_string(::getpid()) + ":" + machine.machine;
  return s;
}

std::vector<std::string> DataLinkStartLines(const DataLinkOptions& o,
                                            const uplink::UplinkSettings& s, bool seedlinkArchive) {
  std::string reach;
  if (o.OwnArchive) {
    reach = "the archive kept for the servers in " + s.Archive.string() + ", at most " +
            std::to_string(o.KeepDays) + " days back";
  } else if (seedlinkArchive) {
    reach = "the SeedLink server's archive in " + s.Archive.string() +
            ", as far back as its journal reaches";
  } else {
    reach = "the SDS archive in " + s.Archive.string() + ", as far back as it holds";
  }
  std::vector<std::string> lines;
  for (const uplink::Endpoint& e : s.Servers) {
    // The shift by 20 turns bytes into whole units of 1,048,576: 67,108,864 bytes are shown as 64
    // MB.
    lines.push_back("DataLink " + e.Shown +
                    ": every record is written to it; what it has not "
                    "acknowledged is sent from memory (the last " +
                    std::to_string(s.MemoryBytes >> 20) + " MB of records) or from " + reach +
                    "; its state is in " + (s.StateDir / uplink::StateFileName(e.Shown)).string());
  }
  return lines;
}

}  // namespace kuvo::cli
