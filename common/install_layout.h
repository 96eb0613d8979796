// Where the programs find what is installed with them (the set-up template, the copier's sound,
// the format helper), and the suite's version. The installed layout is found relative to the
// running program, so an unpacked copy of the package works wherever it lies.
#pragma once

#include <filesystem>
#include <string_view>

namespace kuvo {

// The suite's version, e.g. "0.1.0".
extern const char* const kVersion;

// The running program's folder.
std::filesystem::path ProgramDir();
// The installed data folder: <prefix>/share/kuvo for a program in <prefix>/bin.
std::filesystem::path InstalledDataDir();
// The installed helper programs' folder: <prefix>/libexec/kuvo.
std::filesystem::path InstalledHelperDir();
// The folder a shipped file is taken from when the working folder has none: the program's own
// folder (a build tree) when it holds the file, else the installed data folder when that does,
// else the program's own folder.
std::filesystem::path ShippedFileDir(std::string_view name);

}  // namespace kuvo
