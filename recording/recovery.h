// A recording left unfinished by a crash, a kill or a power cut: the "streamdat.bin" a run
// finds in its folder before it opens its own. It is completed as STOP would have completed
// it, from what its stream says: the end block from its last GPS block, the start time from
// its GPS blocks, the placeholder patched, and the final name by the usual rule.
#pragma once

#include <filesystem>
#include <string>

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
  std::filesystem::path Final;
  std::string Reason;
};

// Completes the "streamdat.bin" in dir, if there is one that no program is writing.
Recovery RecoverLeftover(const std::filesystem::path& dir);

}  // namespace kuvo::recording
