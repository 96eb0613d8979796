// The server's own archive, kept where the station writes no SDS archive of its own: the same
// day files, holding the records served, so that a client that comes back gets what it missed
// past the ring. It is kept only as far back as the journal of served records reaches: older
// day files are removed, so it stays about as large as the journal's span (a day or more).
#pragma once

#include <filesystem>

#include "archive/utc_time.h"

namespace kuvo::serve {

// Removes the day files (YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DAY) of days before the
// day that holds `keepFrom`; nothing else in `root` is touched, and no link is followed. The
// number of files removed.
int RemoveDaysBefore(const std::filesystem::path& root, archive::Micros keepFrom);

}  // namespace kuvo::serve
