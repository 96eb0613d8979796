#!/usr/bin/env bash
# A network on one computer: ten simulated stations pushing into one ringserver over DataLink
# for ten minutes (kuvo record --data --datalink, no --sds: each keeps the archive for its
# server), and one more station without --datalink beside them for comparison. Reports each
# station's CPU and peak memory, what the uplink adds, the server's CPU and memory, the latency
# slinktool sees (now minus a packet's last sample), and whether every record of every station
# is on the server exactly once. Goal: every record there once; the uplink well under 1 % of a
# core per station.
# Usage: bench/datalink_network.sh [BUILD_DIR] [SECONDS] [STATIONS] [RATE] [LATENCY]
#        (build/release, 600, 10, 200, 5). ringserver and slinktool are taken from
#        BUILD_DIR/field-tools/bin (the tests build them there), or from RINGSERVER and SLINKTOOL.
set -euo pipefail

build=$(realpath "${1:-build/release}")
seconds=${2:-600}
stations=${3:-10}
rate=${4:-200}
latency=${5:-5}
kuvo=$build/cli/kuvo
ringserver=${RINGSERVER:-$build/field-tools/bin/ringserver}
slinktool=${SLINKTOOL:-$build/field-tools/bin/slinktool}
here=$(dirname "$(realpath "$0")")
[ -x "$kuvo" ] || { echo "build $build first" >&2; exit 2; }
[ -x "$ringserver" ] && [ -x "$slinktool" ] ||
  { echo "no ringserver and slinktool: run the uplink tests once, or set RINGSERVER and SLINKTOOL" >&2; exit 2; }

source "$here/proc_stats.sh"
source "$here/scratch_dir.sh"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
dl=$(free_port)
sl=$(free_port)
mkdir ring
printf 'RingDirectory ring\nRingSize 512M\nListenPort %s DataLink\nListenPort %s SeedLink\n' "$dl" "$sl" >ring.conf
"$ringserver" ring.conf >ringserver.log 2>&1 &
ring=$!
pids+=("$ring")
sleep 1

start=$(date -u +%Y-%m-%dT%H:%M:%S)
records=()
for i in $(seq 0 "$stations"); do
  name=$(printf 'N%02d' "$i")
  # A line to each through its own pipe: one pipe for all would let one take the others' lines.
  mkfifo "go$i"
  "$kuvo" sim --pty --link "tty$i" --start-on-input --rate "$rate" --channels 3 --seconds "$seconds" \
    --speed 1 --start "$start" --seed "$i" <>"go$i" >"sim$i.out" 2>"sim$i.err" &
  pids+=("$!")
done
for i in $(seq 0 "$stations"); do
  for _ in $(seq 100); do [ -s "sim$i.out" ] && break; sleep 0.1; done
done
for i in $(seq 0 "$stations"); do
  name=$(printf 'N%02d' "$i")
  link=(--datalink "127.0.0.1:$dl")
  [ "$i" = "$stations" ] && link=()  # the one for comparison
  "$kuvo" record --port "./tty$i" --data "data$i" --station "$name" --network XX --no-ext-header \
    --latency "$latency" "${link[@]}" 2>"record$i.err" &
  records+=("$!")
  pids+=("$!")
done
sleep 1
"$slinktool" -p -nd 1 -S "$(for i in $(seq 0 $((stations - 1))); do printf 'XX_N%02d,' "$i"; done | sed 's/,$//')" \
  "127.0.0.1:$sl" >slinktool.out 2>&1 &
pids+=("$!")
for i in "${!records[@]}"; do cpu0[i]=$(cpu_ns "${records[i]}"); done
ring0=$(cpu_ns "$ring")
t0=$(date +%s.%N)
for i in $(seq 0 "$stations"); do echo go >"go$i"; done
sleep "$seconds"
sleep $((latency + 3))
t1=$(date +%s.%N)
elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
sum_cpu=0 sum_peak=0
for i in $(seq 0 $((stations - 1))); do
  c=$(($(cpu_ns "${records[i]}") - cpu0[i]))
  sum_cpu=$((sum_cpu + c))
  sum_peak=$((sum_peak + $(peak_kb "${records[i]}")))
done
base_cpu=$(($(cpu_ns "${records[stations]}") - cpu0[stations]))
base_peak=$(peak_kb "${records[stations]}")
ring_cpu=$(($(cpu_ns "$ring") - ring0))
ring_rss=$(rss_kb "$ring")
for r in "${records[@]}"; do kill -TERM "$r"; done
for r in "${records[@]}"; do wait "$r" || echo "a station ended with a failure" >&2; done

pct() { awk -v t="$1" -v s="$elapsed" -v n="${2:-1}" 'BEGIN { printf "%.3f", 100 * t / 1e9 / s / n }'; }
echo "network: $stations stations at $rate sps x 3 channels for $seconds s at real time, --latency $latency, into one ringserver on 127.0.0.1"
echo "a station with --datalink: $(pct "$sum_cpu" "$stations") % of one core, peak RSS $((sum_peak / stations)) kB (mean of $stations)"
echo "a station without:         $(pct "$base_cpu") % of one core, peak RSS $base_peak kB"
echo "the uplink's share: $(awk -v a="$sum_cpu" -v n="$stations" -v b="$base_cpu" -v s="$elapsed" \
  'BEGIN { printf "%.3f", 100 * (a / n - b) / 1e9 / s }') % of one core, $((sum_peak / stations - base_peak)) kB per station"
echo "ringserver: $(pct "$ring_cpu") % of one core in all ($(pct "$ring_cpu" "$stations") % a station), RSS $ring_rss kB"
sort -u slinktool.out | awk '/latency ~/ { sub(/.*latency ~/, ""); sub(/\).*/, ""); v = $1 + 0; n++; s += v; if (v > m) m = v }
     END { if (n) printf "latency at slinktool: %d packets, mean %.2f s, largest %.2f s\n", n, s / n, m }'
grep -h 'DataLink' record*.err | grep -v 'every record is written' | sort | uniq -c | sort -rn | head -5 || true
archives=()
for i in $(seq 0 $((stations - 1))); do archives+=("data$i/datalink/archive"); done
echo "expected about $((seconds * stations)) station-seconds of records; sims that finished: $(grep -l '^sent$' sim*.out | wc -l)"
python3 "$here/datalink_ring.py" "127.0.0.1:$dl" "${archives[@]}" | tail -n 1
