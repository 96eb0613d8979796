// Records read back from the SDS archive the station writes (its own --sds archive, or the one
// kept for its servers): the records of one stream that begin within a time range, in time
// order, found in each day file by a binary search over its records (a file written in
// records of one length; any other is read through). No file stays open between calls.
#pragma once

#include <filesystem>
#include <vector>

#include "uplink/record_memory.h"

namespace kuvo::uplink {

struct ArchiveRead {
  std::vector<HeldRecord> Records;
  // Where the search may go on: the days up to here have been read (all of them when the
  // batch was not filled).
  archive::Micros ReadUpTo = 0;
};

// At most `most` records of the stream that begin after `after` and before `before`, looked
// for in the day files from the one holding after + 1 to the one holding `lastDay`.
ArchiveRead ReadArchive(const std::filesystem::path& root, const archive::StreamCode& code,
                        archive::Micros after, archive::Micros before, archive::Micros lastDay,
                        size_t most);

}  // namespace kuvo::uplink
