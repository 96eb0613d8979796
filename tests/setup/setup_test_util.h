// Helpers of the set-up tests: a scratch working directory and byte-exact file access.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace kuvo::setup::testing {

// Binary mode keeps "\r\n" as it is on every platform. A file that cannot be opened gives an empty
// string, not an error.
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces existing content. The temporary stream closes at the end of the statement, so the bytes
// can be read back at once.
inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::filesystem::path DataFile(const std::string& name) {
  return std::filesystem::path(KUVO_TEST_DATA_DIR) / "setup" / name;
}

// Reaches the shipped files two levels above the test data, so an edit to the shipped template can
// shift the values that tests expect.
inline std::filesystem::path DistFile(const std::string& name) {
  return std::filesystem::path(KUVO_TEST_DATA_DIR) / ".." / ".." / "dist" / name;
}

// A fresh, empty working directory for one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kuvo-setup-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // The overload with an error code does not throw on a failed removal, which would end the
    // program from inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same directory a second time, possibly while the other object still
  // uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void Put(const std::string& name, const std::filesystem::path& from) {
    std::filesystem::copy_file(from, path_ / name,
                               std::filesystem::copy_options::overwrite_existing);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kuvo::setup::testing
