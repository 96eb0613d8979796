// kuvo record's SeedLink options (--seedlink, --seedlink-allow, ...) and the service settings
// they make.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "archive/channel_codes.h"
#include "cli/args.h"
#include "serve/seedlink_service.h"

namespace kuvo::cli {

extern const char* const kSeedLinkOptionsUsage;

struct SeedLinkOptions {
  std::optional<std::string> Listen;  // [ADDRESS:]PORT; none: no server
  std::string Allow;
  std::filesystem::path StateDir;     // default: DATA/seedlink, else SDS/seedlink/NET.STA
  bool OwnArchive = false;            // the records kept in STATE/archive (no --sds)
  std::filesystem::path OldStateDir;  // where an earlier version kept it: the SDS folder
  size_t MaxClients = 200;
  size_t MaxPerAddress = 20;
  size_t Ring = 8192;
};

// Takes a SeedLink option; false when `a` is not one.
bool TakeSeedLinkOption(ArgList& args, const std::string& a, SeedLinkOptions& o);

// Where the server keeps its numbering and journal: --seedlink-state, else `seedlink` in the
// data folder, else SDS/seedlink/NET.STA: always the station's own, whatever folders several
// stations share (an SDS folder often is). Where the station keeps no SDS archive, the server
// keeps its own for the clients that come back, under the state folder. Returns the SDS folder
// the live archive is to write; a UsageError where the station's own folder cannot be told (an
// SDS folder alone, without --station).
std::filesystem::path PlaceSeedLinkState(SeedLinkOptions& o, const std::filesystem::path& data,
                                         const std::filesystem::path& sds,
                                         const archive::CodeSettings& codes);

// The service's settings; a UsageError when the options do not fit together (records of
// another length than SeedLink's 512 bytes, an address that is not one).
serve::ServiceSettings SeedLinkSettings(const SeedLinkOptions& o, const std::filesystem::path& sds,
                                        const archive::CodeSettings& codes,
                                        const archive::PackSettings& pack);

}  // namespace kuvo::cli
