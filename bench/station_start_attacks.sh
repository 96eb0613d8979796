#!/usr/bin/env bash
# The station recorder at the start of its run, as a field computer's life tries it: two
# programs on one port (kuvo record holding it while QuorMonitor, QuorPlotter and a second kuvo
# record try it), a start in the middle of an 800 sps stream, runs stopped within a second of
# their start, and an archive without a station code. Prints one line per attack.
# Usage: bench/station_start_attacks.sh [BUILD_DIR]   (build/release with the windows; about 1 min)
set -euo pipefail

build=$(realpath "${1:-build/release}")
kuvo=$build/cli/kuvo
here=$(dirname "$(realpath "$0")")
[ -x "$kuvo" ] || { echo "build $build first" >&2; exit 2; }
source "$here/scratch_dir.sh"

files() { ls "$1" 2>/dev/null | grep -Ev '\.csv$|^streamdat' || true; }
wait_for() { for _ in $(seq 100); do grep -q "$1" "$2" 2>/dev/null && return; sleep 0.1; done; }
now_start() { date -u -d "@$(( $(date +%s) + ${1:-0} ))" +%Y-%m-%dT%H:%M:%S; }
count() { grep -c "$1" "$2" 2>/dev/null || true; }

# 1. Two programs on one port: 20 s at 800 sps into kuvo record while the others try the port.
mkdir a1 && cd a1
"$kuvo" sim --pty --link tty --hold --seconds 20 --rate 800 --capture sent.bin \
  --start "$(now_start)" >sim.out 2>&1 &
pids+=($!)
wait_for /dev/ sim.out
"$kuvo" record --port ./tty --data data --no-ext-header 2>rec.err &
first=$!
pids+=("$first")
wait_for "waiting for KUVO" rec.err
for viewer in monitor/ui/QuorMonitor plotter/ui/QuorPlotter; do
  [ -x "$build/$viewer" ] && QT_QPA_PLATFORM=offscreen timeout 4 "$build/$viewer" ./tty \
    >/dev/null 2>&1 || true
done
"$kuvo" record --port ./tty --data data2 --no-ext-header 2>rec2.err &
second=$!
pids+=("$second")
while ! grep -q sent sim.out; do sleep 0.5; done
sleep 1
kill -TERM "$first"; wait "$first" || true
wait_for "waiting for KUVO" rec2.err
kill -TERM "$second"; wait "$second" || true
equal=$(python3 - sent.bin $(files data | sed 's|^|data/|') <<'PY'
import sys
sent = open(sys.argv[1], "rb").read()
data = [open(f, "rb").read() for f in sys.argv[2:]]
whole = len(data) == 1 and data[0][258:258 + len(sent)] == sent and len(data[0]) == 258 + len(sent) + 57
print("yes" if whole else "no")
PY
)
echo "two programs on one port (20 s at 800 sps): $(files data | wc -l) data file(s), byte-equal to" \
  "what was sent: $equal, runs begun $(count 'waiting for KUVO' rec.err), ports lost $(count 'Port lost' rec.err);" \
  "second kuvo record: refused $(count 'is in use by kuvo record' rec2.err) time(s), recorded" \
  "$(count 'waiting for KUVO' rec2.err) run(s) once the port was free"
cd ..

# 2. A start in the middle of an 800 sps stream whose GPS comes 2 s after the first bytes, on a
#    computer whose clock is on another day: one data file, with the stream's rate.
mkdir a2 && cd a2
"$kuvo" sim --pty --link tty --hold --seconds 8 --rate 800 --gps-lock-after 2 \
  --start 2026-12-15T12:00:00 >sim.out 2>&1 &
pids+=($!)
wait_for /dev/ sim.out
"$kuvo" record --port ./tty --data data --sds sds --station MID --no-ext-header 2>rec.err &
rec=$!
pids+=("$rec")
while ! grep -q sent sim.out; do sleep 0.5; done
sleep 1
kill -TERM "$rec"; wait "$rec" || true
echo "headerless start at 800 sps: $(files data | wc -l) data file(s), header" \
  "$(grep -ao 'S_RATE=[0-9]*' data/"$(files data | head -1)" | head -1);" \
  "archive channels $(ls sds/*/XX/MID | tr '\n' ' ')"
cd ..

# 3. Five runs stopped 0.6 s after their start, the recorder streaming at 800 sps all along.
mkdir a3 && cd a3
"$kuvo" sim --pty --link tty --hold --seconds 60 --rate 800 --start "$(now_start)" >sim.out 2>&1 &
pids+=($!)
wait_for /dev/ sim.out
sleep 2
for k in 1 2 3 4 5; do
  "$kuvo" record --port ./tty --data "data$k" --sds sds --station EARLY --no-ext-header \
    2>"rec$k.err" &
  rec=$!
  pids+=("$rec")
  sleep 0.6
  kill -TERM "$rec"; wait "$rec" || true
done
echo "early stop x5 (0.6 s at 800 sps): $(cat rec*.err | grep -c 'not archived' || true) not archived," \
  "day files at 100 sps (EH?) $(find sds -path '*/EH?.D/*' -type f | wc -l)," \
  "at 800 sps (DH?) $(find sds -path '*/DH?.D/*' -type f | wc -l);" \
  "data files $(ls data*/ | grep -c '^[0-9]')"
cd ..

# 4. An archive whose station code cannot be known yet.
status=0
# (accepted, it would wait for its port: three seconds show it)
timeout 3 "$kuvo" record --port ./ttyNONE --data data --sds sds 2>sds.err || status=$?
echo "--sds without --station: exit status $status ($([ "$status" = 124 ] && echo "accepted, waiting" ||
  echo refused)): $(tail -1 sds.err)"
