// What a window program keeps between starts: the sensor in front of the recorder, given once
// with --sensor on its command line (QuorMonitor's spectrum, QuorCopy_F's offload report). A small
// text file of key=value lines per program in the user's configuration folder, so that it does
// not depend on the working folder the program starts in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "response/sensor_response.h"

namespace kuvo::quality {

// $XDG_CONFIG_HOME/kuvo/<program>.conf, or ~/.config/kuvo/<program>.conf; empty when neither
// variable names a folder.
std::filesystem::path UserSettingsFile(std::string_view program);
// $XDG_CACHE_HOME/kuvo/<name>, or ~/.cache/kuvo/<name>: what a program may lose and learn
// again; empty when neither variable names a folder.
std::filesystem::path UserCacheFile(std::string_view name);

// The value of a key in a settings file; empty when the file or the key is missing, and also
// when the file cannot be read (a folder, a pipe or a device in its place), with error set.
std::optional<std::string> ReadSetting(const std::filesystem::path& file, std::string_view key,
                                       std::string* error = nullptr);
// Sets a key (or removes it: no value), keeping the file's other lines. False with `error` set
// when the file cannot be read or written.
bool WriteSetting(const std::filesystem::path& file, std::string_view key,
                  const std::optional<std::string>& value, std::string& error);

// The sensor the program's figures are in ground motion for, and what went wrong on the way
// (empty when nothing did).
struct SensorChoice {
  response::SensorResponse Sensor;
  std::string Note;
};

// Takes "--sensor VALUE" out of the program's arguments (the others stay in their order). A valid
// value is kept in the settings file for the next start (a poles-and-zeros file by its full path);
// "none" removes it. Without the option the kept one is used. A value that is no sensor is
// noted and counts are shown.
SensorChoice TakeSensorArgument(std::vector<std::string>& args,
                                const std::filesystem::path& settingsFile);

}  // namespace kuvo::quality
