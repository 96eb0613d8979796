// A station's SeedLink state, its numbering and its journal, is its own: kept in a folder of its
// own whatever folders several stations share. An earlier version kept it in the SDS folder,
// which every station writing to that archive shared; this decides what becomes of that state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kuvo::serve {

// Takes over the state an earlier version left in `oldDir` (seedlink.state, seedlink.journal,
// seedlink.journal.1) into the station's own state folder `dir`, once, while `dir` holds no
// state yet:
// - its journal names only `station` (NET.STA): the files move to `dir`, and the station's
//   numbering and journal go on as they were;
// - it names other stations too, or none, or `station` is not known: the files stay where they
//   are (they may be another station's too), and `floor` is set to the number they reached, so
//   that this station's numbers go on above every number the shared state gave;
// - it names other stations only: nothing is taken.
// Two stations that start together decide one after the other. What the log should say, or
// empty.
std::string TakeOldState(const std::filesystem::path& oldDir, const std::filesystem::path& dir,
                         const std::string& station, int64_t& floor);

}  // namespace kuvo::serve
