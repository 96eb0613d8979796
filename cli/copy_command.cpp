// kuvo copy: not built yet.
#include <cstdio>

#include "cli/commands.h"

namespace kuvo::cli {

int RunCopyCommand(int, char**) {
  std::fputs("kuvo copy: not available in this build\n", stderr);
  return 2;
}

}  // namespace kuvo::cli
