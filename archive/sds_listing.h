// The day files of an SDS archive that cover a time span, stream by stream: for readers that
// take an archive by its span (a trigger run over a campaign's days) rather than file by file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "archive/utc_time.h"

namespace kuvo::archive {

struct SdsStreamFiles {
  std::string Id;                            // NET.STA.LOC.CHA
  std::vector<std::filesystem::path> Files;  // its day files in the order of their days
  std::vector<Micros> Days;                  // the start of each one's day
};

// Every stream's day files (YEAR/NET/STA/CHA.D/NET.STA.LOC.CHA.D.YEAR.DAY) for the UTC days
// from the one holding `from` to the one holding the last instant before `to`, streams in the
// order of their ids. Names that are no day file of their folder are passed by.
std::vector<SdsStreamFiles> ListSds(const std::filesystem::path& root, Micros from, Micros to);

}  // namespace kuvo::archive
