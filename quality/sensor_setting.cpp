// The settings file and the sensor option.
#include "quality/sensor_setting.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files/regular_file.h"

namespace kuvo::quality {

namespace fs = std::filesystem;

namespace {

// Strips the sensor option from a program's arguments and keeps its value between starts as text
// in a key=value file. A value given now is parsed first and stored when it parses; without one,
// the kept text goes through the same parser again. Storing reads the whole file, changes the
// lines of one key and puts the result in place by a rename. A failure to parse or keep a sensor
// becomes a note beside the choice, so the caller still gets a choice to work with.
constexpr std::string_view kSensorKey = "sensor";
constexpr std::string_view kSensorOption = "--sensor";

// The file's lines; none (and why) when it is there but cannot be read: a folder, a pipe or
// a device in its place is refused without waiting for it. A missing file has no lines.
constexpr uint64_t kMaxSettingsBytes = 1 << 20;

std::optional<std::vector<std::string>> ReadLines(const fs::path& file, std::string& error) {
  std::vector<std::string> lines;
  const platform::FileRead read = platform::ReadRegularFile(file, kMaxSettingsBytes);
  if (read.Missing) return lines;
  if (!read.Content) {
    error = "cannot read " + platform::FileError(file, read.Error);
    return std::nullopt;
  }
  std::istringstream in(*read.Content);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// The '=' must follow the key directly, so "sensors=x" does not match "sensor"; the size test
// keeps the index in range.
bool IsKey(std::string_view line, std::string_view key) {
  return line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=';
}

// What is kept of a sensor the user gave: a poles-and-zeros file by its full path, so that the
// next start finds it from any working folder.
std::string KeptText(const std::string& given) {
  constexpr std::string_view kPaz = "paz:";
  if (given.rfind(kPaz, 0) != 0) return given;
  std::error_code ec;
  const fs::path full = fs::absolute(given.substr(kPaz.size()), ec);
  // Started in /data, "paz:a.txt" is kept as "paz:/data/a.txt".
  return ec ? given : std::string(kPaz) + full.string();
}

// A file of the user's folder `variable` names, or of the home's `inHome` folder: only absolute
// folders count, as the standard has it.
fs::path UserFile(const char* variable, const char* inHome, std::string_view name) {
  const char* folder = std::getenv(variable);
  if (folder && fs::path(folder).is_absolute()) return fs::path(folder) / "kuvo" / name;
  const char* home = std::getenv("HOME");
  if (home && fs::path(home).is_absolute()) return fs::path(home) / inHome / "kuvo" / name;
  return {};
}

}  // namespace

fs::path UserSettingsFile(std::string_view program) {
  return UserFile("XDG_CONFIG_HOME", ".config", std::string(program) + ".conf");
}

fs::path UserCacheFile(std::string_view name) {
  return UserFile("XDG_CACHE_HOME", ".cache", name);
}

std::optional<std::string> ReadSetting(const fs::path& file, std::string_view key,
                                       std::string* error) {
  std::string why;
  const std::optional<std::vector<std::string>> lines = ReadLines(file, why);
  if (!lines) {
    if (error) *error = why;
    return std::nullopt;
  }
  for (const std::string& line : *lines) {
    if (IsKey(line, key)) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

bool WriteSetting(const fs::path& file, std::string_view key,
                  const std::optional<std::string>& value, std::string& error) {
  // A file that cannot be read is not written over: its other lines would be lost.
  std::optional<std::vector<std::string>> kept = ReadLines(file, error);
  if (!kept) return false;
  std::vector<std::string> lines;
  bool placed = false;
  for (std::string& line : *kept) {
    if (!IsKey(line, key)) {
      lines.push_back(std::move(line));
    } else if (value && !placed) {
      lines.push_back(std::string(key) + "=" + *value);
      placed = true;
    }
  }
  if (value && !placed) lines.push_back(std::string(key) + "=" + *value);

  // Written beside and renamed over, so that a crash never leaves half a file.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const fs::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\r\n";
    out.flush();
    if (!out) {
      error = "cannot write " + temporary.string();
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) {
    error = "cannot write " + file.string() + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

SensorChoice TakeSensorArgument(std::vector<std::string>& args, const fs::path& settingsFile) {
  SensorChoice choice;
  std::optional<std::string> given;
  for (size_t i = 0; i < args.size();) {
    if (args[i] != kSensorOption) {
      ++i;
      continue;
    }
    if (i + 1 < args.size()) {
      given = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else {
      choice.Note =
          "--sensor needs a value (geophone:F0:DAMPING:SENSITIVITY, flat:S, paz:FILE or none)";
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  std::string error;
  if (given) {
    const std::optional<response::SensorResponse> sensor = response::ParseSensor(*given, error);
    if (!sensor) {
      choice.Note = "--sensor: " + error;
      return choice;
    }
    choice.Sensor = *sensor;
    if (settingsFile.empty()) {
      choice.Note = "the sensor is not kept: no configuration folder (HOME) is known";
    } else if (!WriteSetting(settingsFile, kSensorKey,
                             sensor->Known() ? std::optional(KeptText(*given)) : std::nullopt,
                             error)) {
      choice.Note = "the sensor is not kept: " + error;
    }
    return choice;
  }

  if (settingsFile.empty()) return choice;
  const std::optional<std::string> kept = ReadSetting(settingsFile, kSensorKey, &error);
  if (!kept) {
    // Ignored, and said: the program runs without the kept sensor.
    if (!error.empty()) choice.Note = "the kept sensor is not used: " + error;
    return choice;
  }
  if (const std::optional<response::SensorResponse> sensor = response::ParseSensor(*kept, error)) {
    choice.Sensor = *sensor;
  } else {
    choice.Note = "the kept sensor " + *kept + " cannot be used: " + error;
  }
  return choice;
}

}  // namespace kuvo::quality
