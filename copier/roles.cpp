// The role rule, walking the drives once in order as a scan does.
#include "copier/roles.h"

namespace kuvo::copier {

bool IsCardLabel(const std::string& label) {
  return label.rfind("KUVO", 0) == 0;
}

DriveRoles AssignRoles(const std::vector<DriveInfo>& drives) {
  DriveRoles roles;
  for (const DriveInfo& drive : drives) {
    if (drive.Kind != platform::DriveKind::Removable || !drive.Label) continue;
    if (IsCardLabel(*drive.Label)) {
      roles.Card = drive;
    } else if (!roles.First) {
      roles.First = drive;
    } else {
      roles.Second = drive;
    }
  }
  return roles;
}

}  // namespace kuvo::copier
