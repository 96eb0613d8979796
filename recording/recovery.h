// A recording left unfinished by a crash, a kill or a power cut: the "streamdat.bin" a run
// finds in its folder before it opens its own. It is completed as STOP would have completed
// it, from what its stream says: the end block from its last GPS block, the start time from
// its GPS blocks, the placeholder patched, and the final name by the usual rule.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kuvo::recording {

struct Recovery {
  enum class Kind {
    kNothing,    // no leftover (an empty one is removed)
    kRecovered,  // completed and named: Final
    kSetAside,   // not a recording: kept as Final ("streamdat-N.bin"), untouched
    kInUse,      // another program is writing it right now: left alone
    kFailed,     // it could not be completed (Reason); it keeps its name and what it held
  };
  Kind What = Kind::kNothing;
  std::filesystem::path Leftover;  // the file found
  std::filesystem::path Final;
  std::string Reason;
};

// Completes the "streamdat.bin" in dir, if there is one that no program is writing.
Recovery RecoverLeftover(const std::filesystem::path& dir);

// Completes the recordings that a run moved aside because it could not complete them then (a
// full disk): "streamdat-1.bin", "streamdat-2.bin", ... Files among them that are no recording
// were set aside as such and are left alone.
std::vector<Recovery> RecoverSetAside(const std::filesystem::path& dir);

}  // namespace kuvo::recording
