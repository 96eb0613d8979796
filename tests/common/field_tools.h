// The field's own tools (a SeedLink and DataLink server, a SeedLink client, ObsPy) for the tests
// that check our output against them. They are built once per build tree from the source
// archives named by KUVO_FIELD_TOOLS_DIR; where that folder is absent the tests skip and say so.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/common/shell_command.h"

#ifndef KUVO_FIELD_TOOLS_DIR
#define KUVO_FIELD_TOOLS_DIR ""
#endif

namespace kuvo::testing {

struct FieldTools {
  std::filesystem::path Ringserver;  // empty when not available
  std::filesystem::path Slinktool;
  std::filesystem::path Python;  // a Python with ObsPy; empty unless asked for and built
  std::string Missing;           // why a tool is not there, for GTEST_SKIP
};

// Builds the tools (ObsPy too when withObspy) into the build tree the first time, under a lock
// so that tests running in parallel wait for one build rather than race. Later calls only look.
inline FieldTools FindFieldTools(bool withObspy = false) {
  namespace fs = std::filesystem;
  FieldTools tools;
  const fs::path source = KUVO_FIELD_TOOLS_DIR;
  if (source.empty() || !fs::exists(source / "build.sh")) {
    tools.Missing = "the field's tools are not here (no build.sh in '" + source.string() +
                    "'; set KUVO_FIELD_TOOLS_DIR)";
    return tools;
  }
  const fs::path dest = fs::path(KUVO_BINARY_DIR) / "field-tools";
  fs::create_directories(dest);
  const int lock = ::open((dest / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  const std::string command = "'" + (source / "build.sh").string() + "' '" + dest.string() + "'" +
                              (withObspy ? " --obspy" : "") + " >'" +
                              (dest / "build.log").string() + "' 2>&1";
  const ShellOutput built = RunShell(command);
  if (lock >= 0) ::close(lock);
  if (built.Status != 0) {
    tools.Missing = "the field's tools did not build; see " + (dest / "build.log").string();
    return tools;
  }
  tools.Ringserver = dest / "bin" / "ringserver";
  tools.Slinktool = dest / "bin" / "slinktool";
  if (withObspy) tools.Python = dest / "venv" / "bin" / "python";
  return tools;
}

}  // namespace kuvo::testing
