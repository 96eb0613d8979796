#!/usr/bin/env bash
# SeedLink under load: kuvo record at 800 sps with 3 channels from the simulated recorder at real
# time, serving 50 SeedLink clients on 127.0.0.1 (one of them never reads), and the same run
# without the server. Reports the recorder's CPU and peak memory in both, what the clients got,
# whether the client that did not read was dropped, and whether the data files and the archive's
# samples are the same with and without clients. Goal: under 1 % of one core for the server,
# memory bounded per client.
# Usage: bench/seedlink_load.sh [BUILD_DIR] [SECONDS] [CLIENTS]   (build/release, 60, 50)
set -euo pipefail

build=$(realpath "${1:-build/release}")
seconds=${2:-60}
clients=${3:-50}
kuvo=$build/cli/kuvo
client_bench=$build/bench/bench_seedlink_clients
[ -x "$kuvo" ] && [ -x "$client_bench" ] || { echo "build $build first" >&2; exit 2; }
command -v mseed2sac >/dev/null || { echo "mseed2sac is needed (scripts/deps.sh)" >&2; exit 2; }

source "$(dirname "$(realpath "$0")")/proc_stats.sh"
source "$(dirname "$(realpath "$0")")/scratch_dir.sh"

# One run into data-$1 and sds-$1; with "serve", the SeedLink server and the clients. Sets cpu
# (ns), peak (kB) and elapsed (s).
run() {
  local mode=$1
  rm -rf tty go sim.out sim.err
  mkfifo go
  "$kuvo" sim --pty --link tty --start-on-input --rate 800 --channels 3 --seconds "$seconds" \
    --speed 1 --start 2026-12-15T12:00:00 <go >sim.out 2>sim.err &
  local sim=$!
  pids+=("$sim")
  exec 3>go
  for _ in $(seq 100); do [ -s sim.out ] && break; sleep 0.1; done
  # A small ring, so that the client that does not read falls behind past it within the run;
  # every client comes from 127.0.0.1.
  local serve=()
  [ "$mode" = serve ] && serve=(--seedlink 127.0.0.1:0 --seedlink-ring 64 --seedlink-max-per-address $((clients + 5)))
  "$kuvo" record --port ./tty --data "data-$mode" --sds "sds-$mode" --station LOAD --no-ext-header \
    --latency 2 "${serve[@]}" 2>"record-$mode.err" &
  local record=$!
  pids+=("$record")
  for _ in $(seq 100); do grep -qs 'waiting for KUVO' "record-$mode.err" && break; sleep 0.1; done
  local client=""
  if [ "$mode" = serve ]; then
    local port
    port=$(sed -n 's/.*SeedLink: serving on port \([0-9]*\).*/\1/p' "record-$mode.err")
    "$client_bench" "$port" "$clients" $((seconds + 8)) >clients.out 2>&1 &
    client=$!
    pids+=("$client")
    sleep 1
  fi
  cpu_start=$(cpu_ns "$record")
  local t0
  t0=$(date +%s.%N)
  echo >&3
  while kill -0 "$sim" 2>/dev/null && ! grep -q '^sent$' sim.out; do sleep 1; done
  sleep 3  # the latency: the last samples reach the archive and the clients
  cpu=$(($(cpu_ns "$record") - cpu_start))
  peak=$(peak_kb "$record")
  elapsed=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  [ -n "$client" ] && { wait "$client" || true; }
  kill -TERM "$record"
  wait "$record" || { echo "kuvo record ended with a failure" >&2; cat "record-$mode.err" >&2; exit 1; }
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  exec 3>&-
}

percent_of() { awk -v t="$1" -v s="$2" 'BEGIN { printf "%.3f", 100 * t / 1e9 / s }'; }

run plain
plain_cpu=$cpu plain_peak=$peak plain_elapsed=$elapsed
run serve
echo "stream: $seconds s at 800 sps, 3 channels, at real time; $clients SeedLink clients on 127.0.0.1, one not reading"
echo "without clients: $(percent_of "$plain_cpu" "$plain_elapsed") % of one core, peak RSS $plain_peak kB"
echo "with clients:    $(percent_of "$cpu" "$elapsed") % of one core, peak RSS $peak kB"
echo "the server's share: $(awk -v a="$cpu" -v ea="$elapsed" -v b="$plain_cpu" -v eb="$plain_elapsed" \
  'BEGIN { printf "%.3f", 100 * (a / ea - b / eb) / 1e9 }') % of one core," \
  "$(( (peak - plain_peak) / clients )) kB of memory per client"
cat clients.out
grep 'SeedLink: \(dropped\|refused\)' record-serve.err | sed 's/^/log: /'

# The data files byte for byte, the archive sample for sample (the partly filled records of a
# live archive depend on when its flushes came, the samples in them do not).
same=yes
for f in data-plain/*; do
  cmp -s "$f" "data-serve/$(basename "$f")" || { echo "data file differs: $(basename "$f")"; same=no; }
done
for mode in plain serve; do
  mkdir "sac-$mode"
  find "sds-$mode" -type f -name '*.D.*' | while read -r f; do
    (cd "sac-$mode" && mseed2sac -f 1 "../$f" 2>/dev/null)
  done
done
diff -rq sac-plain sac-serve >/dev/null || { echo "archive samples differ"; same=no; }
echo "data files and archive samples the same with and without clients: $same ($(ls data-plain | wc -l) data files, $(ls sac-plain | wc -l) traces)"
