// What the window programs keep between starts: the sensor given once with --sensor.
#include "quality/sensor_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "tests/common/fifo_guard.h"

namespace kuvo::quality {
namespace {

namespace fs = std::filesystem;

class SensorSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("sensor_setting." + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "config" / "kuvo" / "QuorMonitor.conf";
  }
  void TearDown() override { fs::remove_all(dir); }

  // A start with these arguments: what is left of them, and the sensor.
  SensorChoice Start(std::vector<std::string> args, std::vector<std::string> rest) {
    SensorChoice choice = TakeSensorArgument(args, file);
    EXPECT_EQ(args, rest);
    return choice;
  }
  std::string Content() {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir, file;
};

TEST_F(SensorSettingTest, ASensorGivenOnceIsUsedNextTimeUntilNoneClearsIt) {
  // Nothing kept yet: counts.
  EXPECT_FALSE(Start({"/dev/ttyUSB0"}, {"/dev/ttyUSB0"}).Sensor.Known());

  SensorChoice given =
      Start({"--sensor", "geophone:4.5:0.7:28.8", "/dev/ttyUSB0"}, {"/dev/ttyUSB0"});
  EXPECT_EQ(given.Sensor.What(), response::SensorResponse::Kind::kGeophone);
  EXPECT_EQ(given.Note, "");
  EXPECT_EQ(Content(), "sensor=geophone:4.5:0.7:28.8\r\n");

  // Other lines of the file are the user's and stay.
  { std::ofstream(file, std::ios::binary | std::ios::app) << "other=1\r\n"; }
  const SensorChoice kept = Start({"/dev/ttyUSB0"}, {"/dev/ttyUSB0"});
  EXPECT_EQ(kept.Sensor.Description(), given.Sensor.Description());
  EXPECT_EQ(kept.Note, "");

  // A value that is no sensor is said, shows counts, and leaves the kept one alone.
  const SensorChoice wrong = Start({"/dev/ttyUSB0", "--sensor", "geophone:4.5"}, {"/dev/ttyUSB0"});
  EXPECT_FALSE(wrong.Sensor.Known());
  EXPECT_EQ(wrong.Note.rfind("--sensor: ", 0), 0u) << wrong.Note;
  EXPECT_TRUE(Start({}, {}).Sensor.Known());
  EXPECT_NE(Start({"--sensor"}, {}).Note, "");

  const SensorChoice cleared = Start({"/dev/ttyUSB0", "--sensor", "none"}, {"/dev/ttyUSB0"});
  EXPECT_FALSE(cleared.Sensor.Known());
  EXPECT_EQ(Content(), "other=1\r\n");
  EXPECT_FALSE(Start({}, {}).Sensor.Known());
}

TEST_F(SensorSettingTest, EachProgramKeepsItsOwnSensor) {
  // QuorCopy_F takes no port: --sensor is all it is given.
  const fs::path copier = file.parent_path() / "QuorCopy_F.conf";
  std::vector<std::string> args{"--sensor", "flat:100"};
  EXPECT_EQ(TakeSensorArgument(args, copier).Sensor.What(), response::SensorResponse::Kind::kFlat);
  EXPECT_TRUE(args.empty());
  Start({"--sensor", "geophone:4.5:0.7:28.8", "/dev/ttyUSB0"}, {"/dev/ttyUSB0"});

  args = {};
  EXPECT_EQ(TakeSensorArgument(args, copier).Sensor.What(), response::SensorResponse::Kind::kFlat);
  args = {"--sensor", "none"};
  EXPECT_FALSE(TakeSensorArgument(args, copier).Sensor.Known());
  args = {};
  EXPECT_FALSE(TakeSensorArgument(args, copier).Sensor.Known());
  EXPECT_EQ(Start({}, {}).Sensor.What(),
            response::SensorResponse::Kind::kGeophone);  // the monitor's stays
}

TEST_F(SensorSettingTest, APolesAndZerosFileIsKeptByItsFullPathAndMissedWhenGone) {
  const fs::path work = dir / "work";
  fs::create_directories(work);
  {
    std::ofstream(work / "sensor.paz", std::ios::binary)
        << "units M/S\nzero 0 0\nzero 0 0\npole -19.79 20.19\npole -19.79 -20.19\n"
           "normalization 1 100\nsensitivity 28.8\n";
  }
  const fs::path old = fs::current_path();
  fs::current_path(work);
  const SensorChoice given = Start({"--sensor", "paz:sensor.paz"}, {});
  fs::current_path(old);  // another working folder finds it all the same
  EXPECT_EQ(given.Sensor.What(), response::SensorResponse::Kind::kPolesZeros) << given.Note;
  EXPECT_EQ(Content(), "sensor=paz:" + (work / "sensor.paz").string() + "\r\n");
  EXPECT_EQ(Start({}, {}).Sensor.What(), response::SensorResponse::Kind::kPolesZeros);

  fs::remove(work / "sensor.paz");
  const SensorChoice gone = Start({}, {});
  EXPECT_FALSE(gone.Sensor.Known());
  EXPECT_EQ(gone.Note.rfind("the kept sensor paz:", 0), 0u) << gone.Note;
}

// A settings file that cannot be read is ignored with a note, never waited for and never
// written over; a kept sensor that names a pipe or a device is refused at once (/dev/zero
// would fill the memory).
TEST_F(SensorSettingTest, ASettingsFileOrAKeptFileThatCannotBeReadIsIgnoredWithANote) {
  fs::create_directories(file.parent_path());
  kuvo::testing::MakeFifo(file);
  SensorChoice choice;
  ASSERT_TRUE(kuvo::testing::ReturnsWithoutAWriter(file, [&] { choice = Start({"x"}, {"x"}); }));
  EXPECT_FALSE(choice.Sensor.Known());
  EXPECT_EQ(choice.Note, "the kept sensor is not used: cannot read " + file.string() +
                             ": a named pipe, not a file");
  ASSERT_TRUE(kuvo::testing::ReturnsWithoutAWriter(file, [&] {
    choice = Start({"--sensor", "flat:28.8"}, {});
  }));
  EXPECT_EQ(choice.Sensor.What(), response::SensorResponse::Kind::kFlat);  // used, but not kept
  EXPECT_EQ(choice.Note,
            "the sensor is not kept: cannot read " + file.string() + ": a named pipe, not a file");
  EXPECT_EQ(fs::status(file).type(), fs::file_type::fifo);

  fs::remove(file);
  std::ofstream(file, std::ios::binary) << "sensor=paz:/dev/zero\r\n";
  choice = Start({}, {});
  EXPECT_FALSE(choice.Sensor.Known());
  EXPECT_EQ(choice.Note,
            "the kept sensor paz:/dev/zero cannot be used: cannot read the poles and zeros file "
            "/dev/zero: a character device, not a file");
  const fs::path pipe = dir / "sensor.paz";
  kuvo::testing::MakeFifo(pipe);
  ASSERT_TRUE(kuvo::testing::ReturnsWithoutAWriter(pipe, [&] {
    choice = Start({"--sensor", "paz:" + pipe.string()}, {});
  }));
  EXPECT_EQ(choice.Note, "--sensor: cannot read the poles and zeros file " + pipe.string() +
                             ": a named pipe, not a file");
}

TEST_F(SensorSettingTest, TheFileLiesInTheUsersConfigurationFolder) {
  // The environment as it was, whatever the test finds.
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  } saved[] = {{"XDG_CONFIG_HOME", {}}, {"HOME", {}}};
  for (Saved& s : saved) {
    if (const char* v = std::getenv(s.name)) s.value = v;
  }
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(UserSettingsFile("QuorMonitor"), fs::path("/somewhere/config/kuvo/QuorMonitor.conf"));
  EXPECT_EQ(UserSettingsFile("QuorCopy_F"), fs::path("/somewhere/config/kuvo/QuorCopy_F.conf"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not a folder by the standard: the home's
  setenv("HOME", "/home/user", 1);
  EXPECT_EQ(UserSettingsFile("QuorMonitor"), fs::path("/home/user/.config/kuvo/QuorMonitor.conf"));
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(UserSettingsFile("QuorMonitor"), fs::path());
  for (const Saved& s : saved) {
    if (s.value) {
      setenv(s.name, s.value->c_str(), 1);
    } else {
      unsetenv(s.name);
    }
  }
}

}  // namespace
}  // namespace kuvo::quality
