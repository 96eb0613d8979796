// The installed layout, relative to /proc/self/exe: the folders are set by the build from its
// install destinations.
#include "common/install_layout.h"

#include <system_error>

namespace kuvo {

const char* const kVersion = KUVO_VERSION;

std::filesystem::path ProgramDir() {
  std::error_code code;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", code);
  return code ? std::filesystem::current_path(code) : exe.parent_path();
}

std::filesystem::path InstalledDataDir() {
  return (ProgramDir() / KUVO_DATA_FROM_BIN).lexically_normal();
}

std::filesystem::path InstalledHelperDir() {
  return (ProgramDir() / KUVO_HELPERS_FROM_BIN).lexically_normal();
}

std::filesystem::path ShippedFileDir(std::string_view name) {
  const std::filesystem::path own = ProgramDir();
  std::error_code code;
  if (std::filesystem::exists(own / name, code)) return own;
  const std::filesystem::path installed = InstalledDataDir();
  if (std::filesystem::exists(installed / name, code)) return installed;
  return own;
}

}  // namespace kuvo
