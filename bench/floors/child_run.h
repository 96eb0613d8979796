// A command run as a child process and measured whole: its wall time, its processor time
// (user and system, its threads together) and its peak resident memory.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kuvo::bench {

struct ChildRun {
  double Wall = 0;  // seconds
  double Cpu = 0;   // seconds
  long PeakKb = 0;
  int Status = -1;  // the exit status, -1 when it did not exit
};

// Runs `argv` (argv[0] a path) with its standard output into `out` (/dev/null when empty) and
// its standard error into `err`; `env` is added to the environment.
ChildRun RunChild(const std::vector<std::string>& argv, const std::filesystem::path& out = {},
                  const std::filesystem::path& err = "/dev/null",
                  const std::map<std::string, std::string>& env = {});

// A process made while the measuring one is still small, that runs the commands for it: a child
// counts its parent's resident memory as its own peak until it starts the command, so a
// command started by a process that holds an hour's samples would seem to take them too.
class Launcher {
 public:
  Launcher();
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  // RunChild, in the launcher.
  ChildRun Run(const std::vector<std::string>& argv, const std::filesystem::path& out,
               const std::filesystem::path& err,
               const std::map<std::string, std::string>& env = {});

 private:
  int to_ = -1, from_ = -1;
  int pid_ = -1;
};

}  // namespace kuvo::bench
