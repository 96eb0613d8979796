#!/usr/bin/env bash
# The station recorder under hostile input and faults: random bytes on the line for a minute
# (data files, log lines, CPU), a storm of 100 hang-ups in a second, the recorder's header block
# every half second, and kill -9 at random ten times with restarts. Prints one line per attack.
# Usage: bench/station_attacks.sh [BUILD_DIR]   (build/release; takes about four minutes)
set -euo pipefail

build=$(realpath "${1:-build/release}")
kuvo=$build/cli/kuvo
here=$(dirname "$(realpath "$0")")
feeder=$here/line_feeder.py
[ -x "$kuvo" ] || { echo "build $build first" >&2; exit 2; }
source "$here/proc_stats.sh"
source "$here/scratch_dir.sh"

files() { ls "$1" 2>/dev/null | grep -Ev '\.csv$|^streamdat' || true; }
# Data files that kuvo mseed cannot date (no GPS block in them).
undatable() {
  local n=0 f
  for f in $(files "$1"); do
    "$kuvo" mseed "$1/$f" --out "conv_$f" --station ATK >/dev/null 2>&1 || n=$((n + 1))
  done
  echo "$n"
}
record() {  # record LOG OPTIONS...: starts kuvo record, sets rec
  local log=$1
  shift
  "$kuvo" record --port ./tty --no-ext-header "$@" 2>"$log" &
  rec=$!
  pids+=("$rec")
}
wait_for() { for _ in $(seq 100); do grep -q "$1" "$2" 2>/dev/null && return; sleep 0.1; done; }
now_start() { date -u -d "@$(( $(date +%s) + ${1:-0} ))" +%Y-%m-%dT%H:%M:%S; }

# 1. Random bytes at the line's rate for 60 s.
mkdir a1 && cd a1
python3 "$feeder" random tty 60 >feed.out &
pids+=($!)
wait_for /dev/ feed.out
record rec.err --data data --sds sds --station RND
sleep 1
cpu0=$(cpu_ns "$rec")
t0=$(date +%s.%N)
wait_for sent feed.out
while ! grep -q sent feed.out; do sleep 0.5; done
cpu1=$(cpu_ns "$rec")
t1=$(date +%s.%N)
kill -TERM "$rec"; wait "$rec" || true
echo "random bytes 60 s: $(files data | wc -l) data files, $(wc -l <rec.err) log lines," \
  "CPU $(awk -v c=$((cpu1 - cpu0)) -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", 100 * c / 1e9 / (b - a) }') % of a core"
cd ..

# 2. 100 hang-ups in a second, in the middle of 12 s at real time.
mkdir a2 && cd a2
"$kuvo" sim --pty --link tty --seconds 12 --start "$(now_start)" >sim.out 2>&1 &
pids+=($!)
wait_for /dev/ sim.out
record rec.err --data data
sleep 5
for _ in $(seq 100); do kill -HUP "$rec"; sleep 0.01; done
while ! grep -q sent sim.out; do sleep 0.5; done
sleep 1
kill -TERM "$rec"; wait "$rec" || true
echo "SIGHUP storm (100 in 1 s, 12 s of stream): $(files data | wc -l) data files," \
  "$(undatable data) of them undatable"
cd ..

# 3. The header block every 0.5 s, 30 s at real time.
mkdir a3 && cd a3
"$kuvo" sim --out cap.bin --header --seconds 30 --start "$(now_start 1)"
python3 "$feeder" headers tty cap.bin >feed.out &
pids+=($!)
wait_for /dev/ feed.out
record rec.err --data data --sds sds --station HDR
while ! grep -q sent feed.out; do sleep 0.5; done
sleep 1
kill -TERM "$rec"; wait "$rec" || true
echo "header every 0.5 s (30 s): $(files data | wc -l) data files, $(undatable data) undatable;" \
  "live archive dated by the clock: $(grep -c "this computer's clock" rec.err || true) times"
cd ..

# 4. kill -9 at random ten times, restarted at once; then to the end.
mkdir a4 && cd a4
"$kuvo" sim --pty --link tty --seconds 90 --rate 800 --capture sent.bin --start "$(now_start)" \
  >sim.out 2>&1 &
pids+=($!)
wait_for /dev/ sim.out
RANDOM=7
for k in $(seq 10); do
  record "rec$k.err" --data data --sds sds --station KIL --latency 2
  sleep "$((3 + RANDOM % 4)).$((RANDOM % 10))"
  kill -9 "$rec"; wait "$rec" 2>/dev/null || true
done
record rec.err --data data --sds sds --station KIL --latency 2
while ! grep -q sent sim.out; do sleep 0.5; done
sleep 2
kill -TERM "$rec"; wait "$rec" || true
sent=$(stat -c %s sent.bin)
kept=0
for f in $(files data); do kept=$((kept + $(stat -c %s "data/$f") - 258 - 57)); done
completed=$(cat rec*.err | grep -c "Unfinished recording completed" || true)
# Samples written twice: DHZ records of the archive that overlap the one before.
twice=$(python3 - sds <<'PY'
import glob, struct, sys, datetime
n = 0
for path in glob.glob(sys.argv[1] + "/*/*/*/DHZ.D/*"):
    data = open(path, "rb").read()
    spans = []
    for at in range(0, len(data), 512):
        y, d, h, m, s, _, f, count, factor = struct.unpack(">HHBBBBHHh", data[at + 20:at + 34])
        t = (datetime.datetime(y, 1, 1) + datetime.timedelta(days=d - 1, hours=h, minutes=m, seconds=s)).timestamp() + f / 1e4
        spans.append((t, t + count / factor))
    spans.sort()
    n += sum(max(0, round((a[1] - b[0]) * 800)) for a, b in zip(spans, spans[1:]))
print(n)
PY
)
echo "kill -9 x10 at 800 sps: $completed leftovers completed; bytes lost in all: $((sent - kept))" \
  "($(awk -v b=$((sent - kept)) 'BEGIN { printf "%.2f", b / (800 * 13 + 80) / 10 }') s a kill); samples archived twice: $twice"
