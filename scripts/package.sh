#!/usr/bin/env bash
# Builds the Debian package from the release build, checks it (lintian: no errors; every
# desktop entry valid) and prints its path. Install it with
#   sudo apt install ./build/release/package/kuvo_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

cmake --preset release >/dev/null
cmake --build --preset release
(cd build/release && cpack --config CPackConfig.cmake) | tee build/release/cpack.log
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' build/release/cpack.log)
[ -f "$deb" ] || { echo "package.sh: no package was made" >&2; exit 1; }

for entry in dist/desktop/*.desktop; do desktop-file-validate "$entry"; done
lintian --fail-on error "$deb"
echo "Package: $deb"
