// kuvo record's SeedLink options.
#include "cli/seedlink_options.h"

namespace kuvo::cli {

const char* const kSeedLinkOptionsUsage =
    "  --seedlink [ADDRESS:]PORT  serve the archive's records live over SeedLink on PORT (18000\n"
    "                           is the usual one), on all interfaces or on ADDRESS\n"
    "  --seedlink-allow CIDR,...  only these addresses may connect (everyone)\n"
    "  --seedlink-state DIR     where the sequence numbers and the journal are kept, one\n"
    "                           folder per station (DATA/seedlink, else SDS/seedlink/NET.STA;\n"
    "                           without --sds also the records served, in DIR/archive)\n"
    "  --seedlink-max-clients N   connections at most in all (200)\n"
    "  --seedlink-max-per-address N  connections at most from one address (20)\n"
    "  --seedlink-ring RECORDS  records kept in memory for clients that read late (8192)\n";

// The address and the allowed ranges are stored as typed; SeedLinkSettings parses them later. The
// numbers are range-checked at once, so the ring, for one, has at least 64 records.
bool TakeSeedLinkOption(ArgList& args, const std::string& a, SeedLinkOptions& o) {
  if (a == "--seedlink") {
    o.Listen = args.Value(a);
  } else if (a == "--seedlink-allow") {
    o.Allow = args.Value(a);
  } else if (a == "--seedlink-state") {
    o.StateDir = args.Value(a);
  } else if (a == "--seedlink-max-clients") {
    o.MaxClients = static_cast<size_t>(args.IntValue(a, 1, 10'000));
  } else if (a == "--seedlink-max-per-address") {
    o.MaxPerAddress = static_cast<size_t>(args.IntValue(a, 1, 10'000));
  } else if (a == "--seedlink-ring") {
    o.Ring = static_cast<size_t>(args.IntValue(a, 64, 1'000'000));
  } else {
    return false;
  }
  return true;
}

// Returns the folder of the archive to serve and completes `o` on the way, so it must run before
// SeedLinkSettings, which copies StateDir, OldStateDir and OwnArchive. With --data /d alone, the
// state goes to /d/seedlink and the archive to /d/seedlink/archive.
std::filesystem::path PlaceSeedLinkState(SeedLinkOptions& o, const std::filesystem::path& data,
                                         const std::filesystem::path& sds,
                                         const archive::CodeSettings& codes) {
  if (sds.empty()) {
    // `data` is not empty here when called from ParseOptions, which has already refused a command
    // line with neither --data nor --sds.
    if (o.StateDir.empty()) o.StateDir = data / "seedlink";
    o.OwnArchive = true;
    return o.StateDir / "archive";
  }
  if (o.StateDir.empty()) {
    // An earlier version kept every station's state in the SDS folder itself.
    o.OldStateDir = sds;
    // The data folder is preferred to the archive. With --sds /s alone, network XX and station
    // ABC, the state goes to /s/seedlink/XX.ABC, which keeps stations that share an archive apart.
    if (!data.empty()) {
      o.StateDir = data / "seedlink";
    } else if (codes.Station) {
      o.StateDir = sds / "seedlink" / (codes.Network + "." + *codes.Station);
    } else {
      throw UsageError(
          "--seedlink with --sds alone needs --station: each station keeps its own sequence "
          "numbers (in SDS/seedlink/NET.STA; or give --data or --seedlink-state DIR)");
    }
  }
  return sds;
}

// Called twice by kuvo record: ParseOptions drops the result and wants only the usage errors,
// before any folder is made, and RunRecordCommand uses the settings. `o.Listen` must be set, as it
// is dereferenced without a test.
serve::ServiceSettings SeedLinkSettings(const SeedLinkOptions& o, const std::filesystem::path& sds,
                                        const archive::CodeSettings& codes,
                                        const archive::PackSettings& pack) {
  serve::ServiceSettings s;
  if (pack.RecordLength != 512)
    throw UsageError("--seedlink serves records of 512 bytes: leave out --record-length");
  // The address may come out empty when only a port is given, which stands for all interfaces.
  if (!serve::ParseListenAddress(*o.Listen, s.Server.Address, s.Server.Port))
    throw UsageError("--seedlink takes [ADDRESS:]PORT, not '" + *o.Listen + "'");
  // Without --seedlink-allow the filter keeps its default. One bad entry refuses the whole list,
  // and `bad` carries it into the message.
  if (!o.Allow.empty()) {
    std::string bad;
    const auto allow = serve::AddressFilter::Parse(o.Allow, &bad);
    if (!allow) throw UsageError("--seedlink-allow: '" + bad + "' is not an address or CIDR range");
    s.Server.Allow = *allow;
  }
  s.Server.MaxConnections = o.MaxClients;
  s.Server.MaxPerAddress = o.MaxPerAddress;
  s.Store.Archive = sds;
  s.Store.OwnArchive = o.OwnArchive;
  s.Store.StateDir = o.StateDir;
  s.Store.OldStateDir = o.OldStateDir;
  // The same NET.STA form as the folder name in PlaceSeedLinkState.
  if (codes.Station) s.Store.Station = codes.Network + "." + *codes.Station;
  s.Store.RingRecords = o.Ring;
  s.Identity.Network = codes.Network;
  // Unlike the store's station, this is the bare code, and it is empty when no station is given.
  s.Identity.Station = codes.Station.value_or("");
  s.Identity.Description =
      "KUVO station" + (codes.Station ? " " + codes.Network + "." + *codes.Station : std::string());
  return s;
}

}  // namespace kuvo::cli
