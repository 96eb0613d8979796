// Looks the format helper up relative to /proc/self/exe, never through the search path.
#include "platform/format/helper_path.h"

#include <unistd.h>

#include "common/install_layout.h"

namespace kuvo::platform {

std::string FormatHelperPath() {
  char buffer[4096];
  ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string dir = size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string(".");
  dir = dir.substr(0, dir.rfind('/'));
  for (const std::string& candidate :
       {dir + "/" + kFormatHelperName, dir + "/../copier/" + kFormatHelperName,
        (InstalledHelperDir() / kFormatHelperName).string()}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return dir + "/" + kFormatHelperName;
}

}  // namespace kuvo::platform
