// kuvo setup: not built yet.
#include <cstdio>

#include "cli/commands.h"

namespace kuvo::cli {

int RunSetupCommand(int, char**) {
  std::fputs("kuvo setup: not available in this build\n", stderr);
  return 2;
}

}  // namespace kuvo::cli
