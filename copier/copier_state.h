// The copier's own state: drive roles, the operation's directories and its flags.
#pragma once

#include <string>

namespace kuvo::copier {

struct CopierState {
  std::string HomeDir;  // the start directory; the PC target, Config.txt and Config.tmp
  std::string CardRootDir;
  std::string CardLabel;
  std::string FirstTargetDir;  // fixed for the whole of an operation
  std::string SecondTargetDir;
  bool CardFound = false;
  bool FirstUsbFound = false;
  bool SecondUsbFound = false;
  // Set while no operation runs. Set at start too, so that a removal before the first
  // operation only refreshes the drive roles.
  bool OperationDone = true;
  bool AllChosen = false;  // the auto-start list
  bool LastChosen = false;
  bool DeleteChosen = false;
  bool Starting = false;
  bool ExecOk = false;  // the format program could be started (and has ended)
};

}  // namespace kuvo::copier
