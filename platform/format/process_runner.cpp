// posix_spawn with stdin from /dev/null and stdout and stderr into one pipe.
#include "platform/format/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Starts a program by path and gathers its output through a non-blocking pipe, with no extra
// thread. Spawn does the set-up for both entry points: Start hands the process to a caller that
// polls it, RunToEnd waits for it. Output and exit status advance only inside Running, so a caller
// has to keep calling it until it returns false.
extern char** environ;

namespace kuvo::platform {
namespace {

class PosixProcess : public Process {
 public:
  PosixProcess(pid_t pid, int out) : pid_(pid), out_(out) {}
  ~PosixProcess() override {
    // The program is left to finish on its own; only the zombie is collected if it has ended.
    if (running_) ::waitpid(pid_, nullptr, WNOHANG);
    if (out_ >= 0) ::close(out_);
  }

  bool Running() override {
    // Emptied before the wait, since a program blocked on a full pipe would never end.
    Drain();
    if (!running_) return false;
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      running_ = false;
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      // Picks up what was written between the first Drain and the exit.
      Drain();
    }
    return running_;
  }
  int ExitStatus() override { return exit_; }
  std::string Output() override { return output_; }

  // Blocks until the end (for tools run in sequence).
  int WaitForEnd() {
    while (Running()) {
      // Wakes on output or after 50 ms. Once the pipe is closed the poll watches nothing and is
      // just a pause between checks for the exit.
      pollfd p{out_, POLLIN, 0};
      ::poll(&p, out_ >= 0 ? 1 : 0, 50);
    }
    return exit_;
  }

 private:
  void Drain() {
    if (out_ < 0) return;
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got > 0) {
        // Past 1 MiB the text is dropped but still read, so the program can go on writing. The
        // size is checked before appending, so the total can pass the limit by up to 4095 bytes.
        if (output_.size() < (1u << 20)) output_.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got == 0) {
        ::close(out_);
        out_ = -1;
      }
      return;  // EAGAIN: nothing more for now
    }
  }

  pid_t pid_;
  int out_;
  bool running_ = true;
  int exit_ = -1;
  std::string output_;
};

std::unique_ptr<PosixProcess> Spawn(const std::string& program,
                                    const std::vector<std::string>& args, std::string& error) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the new program; the copies made by dup2 as 1 and 2 stay
  // open there.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent's write end is closed by now; held open, it would keep read from ever reporting the
  // end of output.
  if (rc != 0) {
    ::close(pipeFds[0]);
    // posix_spawn returns its error number, so errno is not used here.
    error = std::strerror(rc);
    return nullptr;
  }
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  return std::make_unique<PosixProcess>(pid, pipeFds[0]);
}

}  // namespace

std::unique_ptr<Process> PosixProcessRunner::Start(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   std::string& error) {
  return Spawn(program, args, error);
}

int RunToEnd(const std::string& program, const std::vector<std::string>& args,
             std::string* output) {
  std::string error;
  std::unique_ptr<PosixProcess> process = Spawn(program, args, error);
  // A failed start gives -1 like a killed program; the output then holds the system's error text.
  if (!process) {
    if (output) *output = error;
    return -1;
  }
  int status = process->WaitForEnd();
  if (output) *output = process->Output();
  return status;
}

}  // namespace kuvo::platform
