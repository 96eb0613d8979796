// The verified copy itself: a directory tree or one file, written, flushed and read back.
// Runs on any thread; progress and cancellation are shared through CopyControl.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/files/file_ops.h"

namespace kuvo::platform {

struct CopyControl {
  std::atomic<uint64_t> BytesDone{0};
  std::atomic<uint64_t> BytesTotal{0};
  std::atomic<bool> Cancelled{false};
  // Called with each copy's path after it is written and flushed, before it is read back
  // (lets tests damage a copy to see that verification catches it); from a checking thread, one
  // call at a time.
  std::function<void(const std::string&)> AfterWrite;
};

// Copies directory src into dstDir/<basename of src>. A target inside the source is refused.
CopyOutcome CopyTreeVerified(const std::string& src, const std::string& dstDir,
                             CopyControl& control);
// Copies one regular file to dst.
CopyOutcome CopyFileVerified(const std::string& src, const std::string& dst, CopyControl& control);

}  // namespace kuvo::platform
