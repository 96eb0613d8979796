// The drive role rule: which drive is the card (the source) and which are the first and second
// targets, from the drives in drive order. A plain function so it runs without a window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/drives/drive_info.h"

namespace kuvo::copier {

using platform::DriveInfo;

struct DriveRoles {
  std::optional<DriveInfo> Card;    // its Label is the card's label
  std::optional<DriveInfo> First;   // none: the first target is the PC
  std::optional<DriveInfo> Second;  // none: the second target is the PC
};

// A label marks a card when its first four characters are exactly "KUVO".
bool IsCardLabel(const std::string& label);

// Removable drives with a readable volume take roles: the last card in order is the source,
// the first non-card drive the first target, the last further non-card drive the second target.
DriveRoles AssignRoles(const std::vector<DriveInfo>& drives);

}  // namespace kuvo::copier
