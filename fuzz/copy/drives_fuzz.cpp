// Feeds arbitrary bytes to the mount table parser and the udev label decoder: they must never
// crash, and every parsed entry must keep its fields within the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/drives/mount_table.h"
#include "platform/drives/udev_props.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const kuvo::platform::MountEntry& entry : kuvo::platform::ParseMountInfo(text)) {
    if (entry.MountPoint.size() > size || entry.Source.size() > size) __builtin_trap();
  }
  kuvo::platform::UnescapeMountField(text);
  if (kuvo::platform::DecodeUdevEscapes(text).size() > size) __builtin_trap();
  return 0;
}
