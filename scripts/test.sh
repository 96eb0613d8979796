#!/usr/bin/env bash
# Builds the suite and runs every test. With --sanitize the same tests run under
# AddressSanitizer and UndefinedBehaviorSanitizer in a separate build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

preset=release
[ "${1:-}" = "--sanitize" ] && preset=asan

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
