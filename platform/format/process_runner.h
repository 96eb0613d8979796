// Starting a program with its arguments as a list (never through a shell) and watching it end,
// so that the caller can keep its window live while it waits.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kuvo::platform {

class Process {
 public:
  virtual ~Process() = default;
  // Never blocks; collects the program's output as it comes.
  virtual bool Running() = 0;
  // The exit status once ended: 0 success, > 0 the program's failure, -1 killed by a signal.
  virtual int ExitStatus() = 0;
  // What the program wrote to its standard output and error so far.
  virtual std::string Output() = 0;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Starts program (a path) with args; nullptr with error set when it can't be started.
  virtual std::unique_ptr<Process> Start(const std::string& program,
                                         const std::vector<std::string>& args,
                                         std::string& error) = 0;
};

class PosixProcessRunner : public ProcessRunner {
 public:
  std::unique_ptr<Process> Start(const std::string& program, const std::vector<std::string>& args,
                                 std::string& error) override;
};

// Runs a program to its end; returns its exit status (-1 when it could not start or was killed)
// and its output.
int RunToEnd(const std::string& program, const std::vector<std::string>& args,
             std::string* output = nullptr);

}  // namespace kuvo::platform
