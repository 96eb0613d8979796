// kuvo sim: not built yet.
#include <cstdio>

#include "cli/commands.h"

namespace kuvo::cli {

int RunSimCommand(int, char**) {
  std::fputs("kuvo sim: not available in this build\n", stderr);
  return 2;
}

}  // namespace kuvo::cli
