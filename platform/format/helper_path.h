// Where the card format helper lives: beside the running program, in the copier's build folder
// next to the program's own (build tree layout), or in the installed helper folder.
#pragma once

#include <string>

namespace kuvo::platform {

inline constexpr const char* kFormatHelperName = "quor_format";

// The helper's full path; where none is found, the path beside the program (so that starting it
// fails with the system's "not found" error).
std::string FormatHelperPath();

}  // namespace kuvo::platform
