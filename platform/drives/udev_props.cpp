// udev's file system properties of a block device, read through libudev.
#include "platform/drives/udev_props.h"

#include <libudev.h>
#include <sys/sysmacros.h>

#include <memory>

namespace kuvo::platform {
namespace {

// Looks up a block device in udev and copies its label, type and version into a plain struct.
// FsPropsFrom sees only a lookup function, so it works with any source of properties, and
// ReadUdevFsProps supplies the libudev one. A missing context or device gives empty properties.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeUdevEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      int hi = HexValue(text[i + 2]);
      int lo = HexValue(text[i + 3]);
      if (hi >= 0 && lo >= 0) {
        // "\x20" gives 2 * 16 + 0 = 32, a blank.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

UdevFsProps FsPropsFrom(const UdevProperty& property) {
  UdevFsProps props;
  // The encoded label keeps blanks and other bytes that ID_FS_LABEL replaces.
  if (const char* label = property("ID_FS_LABEL_ENC")) {
    // Set even for an empty label, which keeps it apart from a property that is not set.
    props.HasLabel = true;
    props.Label = DecodeUdevEscapes(label);
  }
  if (const char* type = property("ID_FS_TYPE")) props.FsType = type;
  if (const char* version = property("ID_FS_VERSION")) props.Version = version;
  return props;
}

UdevFsProps ReadUdevFsProps(unsigned major, unsigned minor) {
  std::unique_ptr<udev, udev* (*)(udev*)> context(udev_new(), udev_unref);
  if (!context) return {};
  std::unique_ptr<udev_device, udev_device* (*)(udev_device*)> device(
      udev_device_new_from_devnum(context.get(), 'b', makedev(major, minor)), udev_device_unref);
  if (!device) return {};
  // The returned pointers belong to the device; FsPropsFrom copies the texts before the device is
  // released.
  return FsPropsFrom(
      [&device](const char* name) { return udev_device_get_property_value(device.get(), name); });
}

}  // namespace kuvo::platform
