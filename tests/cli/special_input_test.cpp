// Every kuvo command that reads a user's file refuses a named pipe or a device in its place at
// once, with what it is, instead of waiting for a writer (or reading /dev/zero for ever).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/fifo_guard.h"
#include "tests/common/shell_command.h"

namespace {

namespace fs = std::filesystem;

TEST(SpecialInputTest, APipeOrADeviceIsRefusedAtOnceByEveryReader) {
  const fs::path dir = fs::path(::testing::TempDir()) / "cli.special_input";
  fs::remove_all(dir);
  fs::create_directories(dir);
  kuvo::testing::MakeFifo(dir / "p.017");
  const struct {
    std::string Args;
    int Status;
    std::string Error;  // the first line on the error stream
  } cases[] = {
      {"info p.017", 1, "kuvo info: p.017: cannot open it: a named pipe, not a file"},
      {"mseed p.017 --sds sds", 1,
       "kuvo mseed: p.017: cannot open it: a named pipe, not a file; nothing written"},
      {"stationxml p.017", 1,
       "kuvo stationxml: p.017: cannot open it: a named pipe, not a file; left out"},
      {"psd p.017", 1, "kuvo psd: p.017: a named pipe, not a file"},
      {"qc p.017", 1, "kuvo qc: p.017: a named pipe, not a file"},
      {"plot p.017 --out day.png", 1, "kuvo plot: p.017: a named pipe, not a file"},
      {"psd /dev/zero", 1, "kuvo psd: /dev/zero: a character device, not a file"},
      {"decode p.017", 2, "kuvo decode: cannot read p.017: a named pipe, not a file"},
      {"psd p.017 --sensor paz:p.017", 2,
       "kuvo psd: --sensor: cannot read the poles and zeros file p.017: a named pipe, not a file"},
      {"qc p.017 --sensor paz:/dev/zero", 2,
       "kuvo qc: --sensor: cannot read the poles and zeros file /dev/zero: a character device, "
       "not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    kuvo::testing::ShellOutput r;
    ASSERT_TRUE(kuvo::testing::ReturnsWithoutAWriter(dir / "p.017", [&] {
      r = kuvo::testing::RunShell("cd '" + dir.string() + "' && '" KUVO_BINARY_DIR "/cli/kuvo' " +
                                  c.Args + " 2>stderr.txt");
    }));
    EXPECT_EQ(r.Status, c.Status);
    std::ifstream in(dir / "stderr.txt", std::ios::binary);
    const std::string err(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(err.substr(0, err.find('\n')), c.Error) << err;
  }
  fs::remove_all(dir);
}

}  // namespace
