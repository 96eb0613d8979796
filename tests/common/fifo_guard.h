// Calls that must come back on a named pipe instead of waiting for a writer: the call runs on
// a thread of its own, and should it still be waiting after a long while, the pipe is given a
// writer that closes at once (so the reader sees its end) and the test fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

namespace kuvo::testing {

inline void MakeFifo(const std::filesystem::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// True when call returned by itself; a call that was waiting for the pipe is released and
// reported. The bound is only a guard against a hung test, far beyond a loaded machine's time.
inline bool ReturnsWithoutAWriter(const std::filesystem::path& fifo,
                                  const std::function<void()>& call) {
  std::future<void> done = std::async(std::launch::async, call);
  for (int waited = 0; waited < 120; ++waited) {
    if (done.wait_for(std::chrono::seconds(1)) == std::future_status::ready) return true;
  }
  // Release the reader: a writer that opens and closes is an end of file for it.
  for (int i = 0;
       i < 100 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return false;
}

}  // namespace kuvo::testing
