// A command line run through the shell in a test: what it wrote to its standard output, and
// how it exited.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kuvo::testing {

struct ShellOutput {
  int Status = -1;  // the exit status; -1 when the command could not run or did not exit
  std::string Out;
};

inline ShellOutput RunShell(const std::string& command) {
  ShellOutput result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.Out.append(buffer, n);
  const int status = pclose(pipe);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace kuvo::testing
