#!/usr/bin/env bash
# Builds the suite and starts QuorMonitor on a simulated recorder (800 sps, three channels,
# boot lines and a header block) connected through a pseudo-terminal. Without a display it
# runs the window on a virtual one for a while and saves a screenshot instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

cmake --preset release >/dev/null
cmake --build --preset release --target QuorMonitor kuvo

bin=build/release
run=build/run
mkdir -p "$run"

"$bin/cli/kuvo" sim --pty --rate 800 --channels 3 --boot-lines --header > "$run/sim.out" &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$run/sim.out" ] && break; sleep 0.1; done
port=$(head -n 1 "$run/sim.out")
echo "Simulated recorder on $port"

monitor=$(realpath "$bin/monitor/ui/QuorMonitor")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  (cd "$run" && "$monitor" "$port")
else
  shot=$(realpath "$run")/quormonitor.png
  echo "No display: running QuorMonitor on a virtual one for 20 seconds"
  (cd "$run" && xvfb-run -a -s '-screen 0 1280x1024x24' sh -c \
    "\"$monitor\" \"$port\" & sleep 20; import -window root \"$shot\"; kill \$!" ) 2>/dev/null
  echo "Screenshot: $shot"
fi
