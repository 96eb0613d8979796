// kuvo record's DataLink options (--datalink, --datalink-state, ...) and the uplink settings
// they make.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archive/channel_codes.h"
#include "cli/args.h"
#include "uplink/uplink_service.h"

namespace kuvo::cli {

extern const char* const kDataLinkOptionsUsage;

struct DataLinkOptions {
  std::vector<std::string> Servers;  // HOST:PORT or tls://HOST:PORT, at most two
  std::filesystem::path StateDir;    // default: DATA/datalink, else SDS/datalink/NET.STA
  std::string CaFile;
  int KeepDays = 7;
  bool OwnArchive = false;  // the records kept in STATE/archive (no --sds, no --seedlink)
};

// Takes a DataLink option; false when `a` is not one.
bool TakeDataLinkOption(ArgList& args, const std::string& a, DataLinkOptions& o);

// Where the station keeps no SDS archive (and no SeedLink server keeps one), the uplink keeps
// its own for its servers: the folder the live archive is to write.
std::filesystem::path OwnDataLinkArchive(DataLinkOptions& o, const std::filesystem::path& data);

// The uplink's settings; a UsageError when the options do not fit together.
uplink::UplinkSettings DataLinkSettings(DataLinkOptions& o, const std::filesystem::path& data,
                                        const std::filesystem::path& sds,
                                        const archive::CodeSettings& codes);

// The lines said at the start: where each server's state is, and how far back it can be sent.
std::vector<std::string> DataLinkStartLines(const DataLinkOptions& o,
                                            const uplink::UplinkSettings& s, bool seedlinkArchive);

}  // namespace kuvo::cli
