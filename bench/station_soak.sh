#!/usr/bin/env bash
# Soak of the station recorder: a simulated day at 800 sps, 3 channels, with stream faults, fed
# faster than real time over a pseudo-terminal through kuvo record --data --sds. Reports the
# data files it rolled, its peak memory after the first simulated hour and at the end, and its
# CPU time per simulated hour; then a minute at real time for the part of the cost that goes
# with the clock rather than with the data (the tick, the syncs). Goal at real time: under
# 0.5 % of one core.
# Usage: bench/station_soak.sh [BUILD_DIR] [HOURS] [SPEED] [REAL_SECONDS]
#        (build/release, 24, 200, 120)
set -euo pipefail

build=$(realpath "${1:-build/release}")
hours=${2:-24}
speed=${3:-200}
real_seconds=${4:-120}
kuvo=$build/cli/kuvo
[ -x "$kuvo" ] || { echo "build $build first" >&2; exit 2; }

source "$(dirname "$(realpath "$0")")/proc_stats.sh"
source "$(dirname "$(realpath "$0")")/scratch_dir.sh"

seconds_of() { awk -v t="$1" 'BEGIN { printf "%.2f", t / 1e9 }'; }

# One run: the simulator on the link "tty", the recorder on it, until the simulator is done.
# Arguments: seconds of stream, speed, start time; sets cpu_* (ns), peak_*, rss_* and elapsed.
run() {
  local seconds=$1 run_speed=$2 start=$3
  rm -rf data sds tty go sim.out sim.err record.err
  mkfifo go
  "$kuvo" sim --pty --link tty --start-on-input --rate 800 --channels 3 --seconds "$seconds" \
    --speed "$run_speed" --start "$start" --lost-bytes 0.0001 --short-blocks 0.0001 \
    --missing-seconds 0.001 --no-tm 0.002 <go >sim.out 2>sim.err &
  local sim=$!
  pids+=("$sim")
  exec 3>go
  for _ in $(seq 100); do [ -s sim.out ] && break; sleep 0.1; done
  "$kuvo" record --port ./tty --data data --sds sds --station SOAK --no-ext-header --save-lists 2>record.err &
  local record=$!
  pids+=("$record")
  for _ in $(seq 100); do grep -q 'waiting for KUVO' record.err && break; sleep 0.1; done
  cpu_start=$(cpu_ns "$record")
  local t0
  t0=$(date +%s.%N)
  echo >&3
  # The first simulated hour: the memory a settled recorder holds.
  local first_hour=$(awk -v s="$run_speed" 'BEGIN { printf "%d", 3600 / s + 1 }')
  peak_first=""
  while kill -0 "$sim" 2>/dev/null && ! grep -q '^sent$' sim.out; do
    sleep 1
    if [ -z "$peak_first" ] && awk -v a="$t0" -v b="$(date +%s.%N)" -v h="$first_hour" 'BEGIN { exit !(b - a >= h) }'; then
      peak_first=$(peak_kb "$record")
      rss_first=$(rss_kb "$record")
    fi
  done
  sleep 3  # what is still on the line reaches the recorder
  cpu_end=$(cpu_ns "$record")
  peak_end=$(peak_kb "$record")
  rss_end=$(rss_kb "$record")
  elapsed=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  kill -TERM "$record"
  wait "$record" || { echo "kuvo record ended with a failure" >&2; cat record.err >&2; exit 1; }
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  exec 3>&-
}

# The day, from noon to noon, so that it crosses one UTC midnight.
run $((hours * 3600)) "$speed" 2026-12-15T12:00:00
day_cpu=$((cpu_end - cpu_start))
echo "stream: $hours h at 800 sps, 3 channels, with faults, at $speed times real time ($elapsed s)"
echo "data files: $(ls data | grep -v '\.csv$' | tr '\n' ' ')"
echo "  $(du -sh data | cut -f1) of data files, $(du -sh sds | cut -f1) of SDS archive"
grep -c 'Recorded as' record.err | sed 's/^/  recordings completed: /'
echo "peak RSS after the first simulated hour: ${peak_first:-?} kB (RSS ${rss_first:-?} kB); at the end: $peak_end kB (RSS $rss_end kB)"
echo "CPU: $(seconds_of "$day_cpu") s in all, $(awk -v t="$day_cpu" -v h="$hours" 'BEGIN { printf "%.2f", t / 1e9 / h }') s per simulated hour," \
  "$(awk -v t="$day_cpu" -v h="$hours" 'BEGIN { printf "%.3f", 100 * t / 1e9 / h / 3600 }') % of one core at real time for the data alone"

# At real time: the data and the part of the cost that goes with the clock (the ticks, syncs).
run "$real_seconds" 1 2026-12-16T06:00:00
rt_cpu=$((cpu_end - cpu_start))
echo "real time: $(seconds_of "$rt_cpu") s of CPU over $elapsed s: $(awk -v t="$rt_cpu" -v s="$elapsed" 'BEGIN { printf "%.3f", 100 * t / 1e9 / s }') % of one core"
