// The order that stands in for drive letters: kernel device names compared "naturally" (sdb
// before sdc before sdaa, mmcblk0p2 before mmcblk0p10), which follows the order of plugging in.
#pragma once

#include <string>

namespace kuvo::platform {

bool DeviceNameLess(const std::string& a, const std::string& b);

}  // namespace kuvo::platform
