// Runs a Python script with the field's ObsPy (FindFieldTools(true)) in a test: the script
// written beside the test's files, its standard output returned. The script prints JSON that
// the test compares with our own figures.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/field_tools.h"

namespace kuvo::testing {

inline ShellOutput RunObspy(const FieldTools& tools, const std::filesystem::path& dir,
                            const std::string& script, const std::string& args = "") {
  const std::filesystem::path file = dir / "obspy_check.py";
  std::ofstream(file) << script;
  // Warnings go to a file of their own: stdout is the script's JSON.
  return RunShell("cd '" + dir.string() + "' && '" + tools.Python.string() + "' '" + file.string() +
                  "' " + args + " 2>'" + (dir / "obspy_stderr.txt").string() + "'");
}

}  // namespace kuvo::testing
