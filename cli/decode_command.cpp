// kuvo decode: not built yet.
#include <cstdio>

#include "cli/commands.h"

namespace kuvo::cli {

int RunDecodeCommand(int, char**) {
  std::fputs("kuvo decode: not available in this build\n", stderr);
  return 2;
}

}  // namespace kuvo::cli
