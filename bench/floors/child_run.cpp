// Running and measuring a child process.
#include "bench/floors/child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace kuvo::bench {

// Forks and executes a command, then takes its times and peak memory from wait4, which reports on
// that one child. Launcher does this from a helper process forked in its constructor: Run sends a
// length-prefixed request down one pipe, and the helper's Serve loop unpacks it, calls RunChild
// and writes the ChildRun back up the other. Run blocks until its command has ended, and closing
// the request pipe ends the helper.
ChildRun RunChild(const std::vector<std::string>& argv, const std::filesystem::path& out,
                  const std::filesystem::path& err, const std::map<std::string, std::string>& env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string outPath = out.empty() ? std::string("/dev/null") : out.string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // These descriptors close on exec; the copies dup2 makes at 1 and 2 lack that flag and stay
    // open for the command.
    const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // _exit skips the parent's exit handlers and its copied stdio buffers. A failed redirection
    // shows as status 126, a failed execv as 127.
    if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ChildRun run;
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  run.Cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.PeakKb = usage.ru_maxrss;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

namespace {

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Also false at end of input, which is how Serve learns that the Launcher has closed its end.
bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A request: the output's path, the error's, the arguments, then NAME=VALUE pairs, each ended
// by a zero byte, after the counts of arguments and pairs.
std::string Request(const std::vector<std::string>& argv, const std::filesystem::path& out,
                    const std::filesystem::path& err,
                    const std::map<std::string, std::string>& env) {
  // The zero is appended as a char, since a "\0" literal would append nothing. Running /bin/ls -l
  // with no output path gives the fields 2, 0, an empty one, the error path, /bin/ls and -l.
  std::string r = std::to_string(argv.size()) + '\0' + std::to_string(env.size()) + '\0' +
                  out.string() + '\0' + err.string() + '\0';
  for (const std::string& a : argv) r += a + '\0';
  for (const auto& [name, value] : env) r += name + '=' + value + '\0';
  return r;
}

void Serve(int in, int out) {
  for (;;) {
    uint32_t size = 0;
    if (!ReadAll(in, &size, sizeof size)) return;
    std::string request(size, '\0');
    if (!ReadAll(in, request.data(), size)) return;
    std::vector<std::string> fields;
    // Each field ends with a zero byte, so an empty one still keeps its place.
    for (size_t at = 0; at < request.size();) {
      const size_t end = request.find('\0', at);
      fields.push_back(request.substr(at, end - at));
      at = end + 1;
    }
    const size_t args = std::stoul(fields.at(0)), pairs = std::stoul(fields.at(1));
    std::vector<std::string> argv(fields.begin() + 4, fields.begin() + 4 + args);
    std::map<std::string, std::string> env;
    for (size_t i = 0; i < pairs; ++i) {
      const std::string& pair = fields.at(4 + args + i);
      // Split at the first '=', so a value may itself contain one.
      env[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    }
    const ChildRun run = RunChild(argv, fields.at(2), fields.at(3), env);
    if (!WriteAll(out, &run, sizeof run)) return;
  }
}

}  // namespace

Launcher::Launcher() {
  int down[2], up[2];
  if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("no fork");
  // The helper must drop its own copy of the request pipe's write end, or its read would never see
  // end of input.
  if (pid_ == 0) {
    ::close(down[1]);
    ::close(up[0]);
    Serve(down[0], up[1]);
    ::_exit(0);
  }
  ::close(down[0]);
  ::close(up[1]);
  to_ = down[1];
  from_ = up[0];
}

Launcher::~Launcher() {
  ::close(to_);
  ::close(from_);
  // Waiting comes after the closes: the helper leaves Serve once the request pipe is closed.
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

ChildRun Launcher::Run(const std::vector<std::string>& argv, const std::filesystem::path& out,
                       const std::filesystem::path& err,
                       const std::map<std::string, std::string>& env) {
  const std::string request = Request(argv, out, err, env);
  const auto size = static_cast<uint32_t>(request.size());
  ChildRun run;
  if (!WriteAll(to_, &size, sizeof size) || !WriteAll(to_, request.data(), size) ||
      !ReadAll(from_, &run, sizeof run)) {
    // A partial read may already have overwritten the default.
    run.Status = -1;
  }
  return run;
}

}  // namespace kuvo::bench
