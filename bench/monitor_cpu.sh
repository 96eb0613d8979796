#!/usr/bin/env bash
# CPU time of the real QuorMonitor window (offscreen) while the simulated recorder streams
# 800 sps, 3 channels to it in real time over a pseudo-terminal, as percent of one core.
# Goal: under 3 %. Usage: bench/monitor_cpu.sh [BUILD_DIR] [SECONDS]  (build/release, 60)
set -euo pipefail

build=$(realpath "${1:-build/release}")
seconds=${2:-60}
kuvo=$build/cli/kuvo
monitor=$build/monitor/ui/QuorMonitor
[ -x "$kuvo" ] && [ -x "$monitor" ] || { echo "build $build first" >&2; exit 2; }

source "$(dirname "$(realpath "$0")")/proc_stats.sh"
work=$(mktemp -d)
sim_pid="" monitor_pid=""
cleanup() {
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# The recorder waits for a line on its stdin before it sends, so that the window is up first.
mkfifo go
"$kuvo" sim --pty --start-on-input --rate 800 --channels 3 --header --boot-lines \
  --seconds "$seconds" --capture sent.bin <go >sim.out 2>sim.err &
sim_pid=$!
exec 3>go
for _ in $(seq 100); do [ -s sim.out ] && break; sleep 0.1; done
pty=$(head -n 1 sim.out)
[ -n "$pty" ] || { echo "the simulator gave no pseudo-terminal" >&2; cat sim.err >&2; exit 1; }

# The port as first argument starts a run at once (after the 2 s notice of a missing config.txt).
QT_QPA_PLATFORM=offscreen "$monitor" "$pty" >monitor.out 2>&1 &
monitor_pid=$!
sleep 4
kill -0 "$monitor_pid" || { echo "QuorMonitor ended early" >&2; cat monitor.out >&2; exit 1; }

idle_seconds=5
idle0=$(cpu_ticks "$monitor_pid")
sleep "$idle_seconds"
idle1=$(cpu_ticks "$monitor_pid")

read0=$(read_bytes "$monitor_pid")
cpu0=$(cpu_ticks "$monitor_pid")
start=$(date +%s.%N)
echo >&3
for _ in $(seq $((seconds * 10 + 100))); do grep -q '^sent$' sim.out && break; sleep 0.1; done
grep -q '^sent$' sim.out || { echo "the simulator did not finish" >&2; exit 1; }
sleep 1  # the last tenth of a second reaches the window
cpu1=$(cpu_ticks "$monitor_pid")
read1=$(read_bytes "$monitor_pid")
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

sent=$(stat -c %s sent.bin)
got=$((read1 - read0))
# Everything sent must have been read by the window, or the number would mean nothing.
if [ "$got" -lt "$sent" ]; then
  echo "QuorMonitor read $got of the $sent bytes sent" >&2
  exit 1
fi
echo "stream: $seconds s at 800 sps, 3 channels, $sent bytes, all read by QuorMonitor"
echo "idle before the stream: $(percent $((idle1 - idle0)) "$idle_seconds") % of one core over $idle_seconds s"
echo "streaming: $(percent $((cpu1 - cpu0)) "$elapsed") % of one core ($((cpu1 - cpu0)) ticks of 1/$ticks s over $elapsed s)"
