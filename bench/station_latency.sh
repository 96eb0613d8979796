#!/usr/bin/env bash
# Latency of the station recorder's live archive: the simulated recorder at real time (800 sps,
# 3 channels, its stream time the computer's clock) into kuvo record --latency L --sds, and the
# day files of DHZ and LCE looked at every 0.1 s. A sample is late by the time from its arrival
# (the sender sends each tenth of a second at its start) until a record holding it is in its day
# file; the largest delay seen is reported per channel, with the share of checks over L.
# Usage: bench/station_latency.sh [BUILD_DIR] [LATENCY] [SECONDS]   (build/release, 5, 120)
set -euo pipefail

build=$(realpath "${1:-build/release}")
latency=${2:-5}
seconds=${3:-120}
kuvo=$build/cli/kuvo
[ -x "$kuvo" ] || { echo "build $build first" >&2; exit 2; }

source "$(dirname "$(realpath "$0")")/scratch_dir.sh"
source "$(dirname "$(realpath "$0")")/day_file_time.sh"

now_us() { date +%s%6N; }

mkfifo go
start=$(( $(date +%s) + 2 ))
"$kuvo" sim --pty --link tty --start-on-input --rate 800 --channels 3 --seconds $((seconds + 5)) \
  --start "$(date -u -d "@$start" +%Y-%m-%dT%H:%M:%S)" <go >sim.out 2>sim.err &
pids+=($!)
exec 3>go
for _ in $(seq 100); do [ -s sim.out ] && break; sleep 0.1; done
"$kuvo" record --port ./tty --sds sds --station LAT --no-ext-header --latency "$latency" 2>record.err &
record=$!
pids+=("$record")
for _ in $(seq 100); do grep -q 'waiting for KUVO' record.err 2>/dev/null && break; sleep 0.1; done
# The stream's time is the clock's: its first second goes out at that second.
while [ "$(date +%s)" -lt "$start" ]; do sleep 0.01; done
echo >&3

day=$(date -u -d "@$start" +%Y/XX/LAT)
doy=$(date -u -d "@$start" +%Y.%j)
day_start=$(date -u -d "$(date -u -d "@$start" +%Y-%m-%d)" +%s)
dhz=sds/$day/DHZ.D/XX.LAT..DHZ.D.$doy
lce=sds/$day/LCE.D/XX.LAT..LCE.D.$doy
# A warm-up of 10 s: the run's settings from the stream and its first GPS time come first.
sleep 10
checks=0
declare -A worst over
for channel in DHZ LCE; do worst[$channel]=0; over[$channel]=0; done
end=$(( $(date +%s) + seconds - 15 ))
while [ "$(date +%s)" -lt "$end" ]; do
  now=$(now_us)
  for channel in DHZ LCE; do
    file=$dhz
    [ "$channel" = LCE ] && file=$lce
    newest=$(newest_end "$file" "$day_start")
    # The first sample not in the file arrived at the start of its tenth of a second (LCE: its
    # second's GPS block, in the first tenth).
    if [ "$channel" = LCE ]; then arrival=$newest; else arrival=$(( newest / 100000 * 100000 )); fi
    delay=$(( now - arrival ))
    [ "$delay" -gt "${worst[$channel]}" ] && worst[$channel]=$delay
    [ "$delay" -gt $((latency * 1000000)) ] && over[$channel]=$(( over[$channel] + 1 ))
  done
  checks=$((checks + 1))
  sleep 0.1
done
kill -TERM "$record"
wait "$record" || true
echo "latency $latency s, $checks checks over $((seconds - 15)) s of stream at 800 sps, 3 channels"
for channel in DHZ LCE; do
  echo "  $channel: largest delay $(awk -v d="${worst[$channel]}" 'BEGIN { printf "%.2f", d / 1e6 }') s;" \
    "checks over $latency s: ${over[$channel]}"
done
