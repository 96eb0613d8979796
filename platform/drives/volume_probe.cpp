// File system probing through libblkid's low-level probe, which reads only the superblocks.
#include "platform/drives/volume_probe.h"

#include <blkid.h>

namespace kuvo::platform {

// Opens the device, asks libblkid for label, type and version, and returns them as copies. A
// device that can't be opened or identified gives nullopt, while a single missing value is just an
// empty string.
std::optional<VolumeProbe> ProbeVolume(const std::string& device) {
  blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
  if (!probe) return std::nullopt;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe,
                                    BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_VERSION);
  std::optional<VolumeProbe> result;
  // Zero means one clear match; nothing found, conflicting signatures and errors are all non-zero.
  if (blkid_do_safeprobe(probe) == 0) {
    VolumeProbe found;
    auto value = [probe](const char* name) {
      const char* data = nullptr;
      size_t size = 0;
      if (blkid_probe_lookup_value(probe, name, &data, &size) != 0 || !data) return std::string();
      // Copied because the data belongs to the probe, freed below.
      std::string text(data, size);
      while (!text.empty() && text.back() == '\0') text.pop_back();
      return text;
    };
    found.FsType = value("TYPE");
    found.Version = value("VERSION");
    found.Label = value("LABEL");
    result = found;
  }
  blkid_free_probe(probe);
  return result;
}

}  // namespace kuvo::platform
