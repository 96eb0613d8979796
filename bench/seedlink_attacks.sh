#!/usr/bin/env bash
# The station's SeedLink server under the attacks a field computer's life brings: two stations
# on one SDS folder started together ten times; state folders and files that cannot be used (a
# read-only folder, a directory in place of the state file, a hostile number, a journal of
# 20 MiB of noise, a full disk); numbers after a full disk and after kill -9; 150 clients reading
# the archive back beside the live stream at 800 sps. Prints one line per attack.
# Usage: bench/seedlink_attacks.sh [BUILD_DIR] [READERS]   (build/release, 150; about 6 minutes;
# the full disk needs root for a small tmpfs and is left out otherwise). ONLY=14 in the
# environment runs only attacks 1 and 4.
set -euo pipefail

build=$(realpath "${1:-build/release}")
readers=${2:-150}
only=${ONLY:-1234}
kuvo=$build/cli/kuvo
client_bench=$build/bench/bench_seedlink_clients
here=$(dirname "$(realpath "$0")")
[ -x "$kuvo" ] && [ -x "$client_bench" ] || { echo "build $build first" >&2; exit 2; }
source "$here/proc_stats.sh"
source "$here/scratch_dir.sh"
source "$here/day_file_time.sh"
mounted=""
undo() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
  chattr -i -R . 2>/dev/null || true
  cleanup
}
trap undo EXIT

ms() { date +%s%3N; }
wait_for() {  # wait_for PATTERN FILE [TENTHS]: true once the file holds the pattern
  for _ in $(seq "${3:-100}"); do grep -q "$1" "$2" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# sim NAME START [OPTIONS...]: a simulated recorder on tty-NAME (4 s of 100 sps, 8 times as
# fast, a header first) that sends once told (go-NAME); its capture in NAME.bin.
sim() {
  local name=$1 start=$2
  shift 2
  rm -f "go-$name" "tty-$name"
  mkfifo "go-$name"
  "$kuvo" sim --pty --link "tty-$name" --start-on-input --header --hold --rate 100 --channels 3 \
    --seconds 4 --speed 8 --start "$start" --capture "$name.bin" "$@" <"go-$name" \
    >"sim-$name.out" 2>&1 &
  simpid=$!
  pids+=("$simpid")
  eval "exec {fd_$name}>go-$name"
  wait_for /dev/ "sim-$name.out"
}
go() { local fd="fd_$1"; echo >&"${!fd}"; wait_for '^sent' "sim-$1.out" 300; }
# record NAME LOG OPTIONS...: kuvo record on tty-NAME; sets rec
record() {
  local name=$1 log=$2
  shift 2
  "$kuvo" record --port "./tty-$name" --station "$name" --no-ext-header --latency 2 \
    --seedlink 127.0.0.1:0 "$@" 2>"$log" &
  rec=$!
  pids+=("$rec")
}
port_of() { sed -n 's/.*SeedLink: serving on port \([0-9]*\).*/\1/p' "$1" | head -n 1; }
# The first EHZ record's start (HH:MM:SS) in the archive on or after a time of day.
first_archived() {
  python3 - "$1" "$2" <<'PY'
import glob, struct, sys
first = None
for path in glob.glob(sys.argv[1]):
    data = open(path, "rb").read()
    for at in range(0, len(data) - 511, 512):
        y, d, h, m, s = struct.unpack(">HHBBB", data[at + 20:at + 27])
        t = "%02d:%02d:%02d" % (h, m, s)
        if t >= sys.argv[2] and (first is None or t < first):
            first = t
print(first or "none")
PY
}
# The sequence numbers and station codes a client gets in two seconds (DATA FROM: 000000 resumes
# from the first; empty: live).
seedlink_client() {
  python3 - "$1" "$2" <<'PY'
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(("DATA %s\r\n" % sys.argv[2]).encode() if sys.argv[2] else b"DATA\r\n")
s.settimeout(0.2)
got, end = b"", time.time() + 2
while time.time() < end:
    try:
        chunk = s.recv(65536)
    except socket.timeout:
        continue
    if not chunk:
        break
    got += chunk
for at in range(0, len(got) - 519, 520):
    if got[at:at + 2] == b"SL":
        print(int(got[at + 2:at + 8], 16), got[at + 16:at + 21].decode().strip())
PY
}

# 1. Two stations on one SDS folder, started together ten times (the folder new at every other
# start), as the service template's instances share --sds; the last start resumed from 0.
if [[ $only == *1* ]]; then
mkdir a1 && cd a1
failed=0 first_ok=0 foreign=0 own=0
for run in $(seq 0 9); do
  [ $((run % 2)) = 0 ] && rm -rf sds
  start=$(printf '2026-12-15T12:%02d:%02d' $((run * 10 / 60)) $((run * 10 % 60)))
  sim K017 "$start"
  s1=$simpid
  sim K018 "$start"
  s2=$simpid
  record K017 "K017-$run.err" --sds sds
  r1=$rec
  record K018 "K018-$run.err" --sds sds
  r2=$rec
  wait_for 'waiting for KUVO' "K017-$run.err" 50 || true
  wait_for 'waiting for KUVO' "K018-$run.err" 50 || true
  for r in $r1 $r2; do kill -0 "$r" 2>/dev/null || failed=$((failed + 1)); done
  go K017 || true
  go K018 || true
  sleep 3
  if [ "$run" = 9 ]; then
    for n in K017 K018; do
      p=$(port_of "$n-$run.err")
      [ -n "$p" ] || continue
      got=$(seedlink_client "$p" 000000)
      own=$((own + $(echo "$got" | awk -v s=$n '$2 == s' | wc -l)))
      foreign=$((foreign + $(echo "$got" | awk -v s=$n 'NF == 2 && $2 != s' | wc -l)))
    done
  fi
  for r in $r1 $r2; do kill -TERM "$r" 2>/dev/null || true; wait "$r" 2>/dev/null || true; done
  for n in K017 K018; do
    [ "$(first_archived "sds/2026/XX/$n/EHZ.D/*" "${start#*T}")" = "${start#*T}" ] &&
      first_ok=$((first_ok + 1))
  done
  for s in $s1 $s2; do kill "$s" 2>/dev/null || true; wait "$s" 2>/dev/null || true; done
  exec {fd_K017}>&- {fd_K018}>&-
  sleep 0.3
done
echo "shared SDS folder, 2 stations started together x10: $failed of 20 starts ended before" \
  "recording, $first_ok of 20 archived from their first second; resuming from 0: $own own" \
  "records, $foreign of the other station's"
cd ..
fi

# 2. State that cannot be used. Each case: the start until the port is read, whether it still
# runs, whether its first second is archived, and what the log said.
state_case() {  # state_case NAME PREPARE
  local name=$1 prepare=$2
  mkdir "$name" && cd "$name"
  mkdir state
  eval "$prepare"
  sim K017 2026-12-15T12:00:00
  local s=$simpid t0
  t0=$(ms)
  record K017 rec.err --data data --sds sds --seedlink-state state
  for _ in $(seq 1000); do grep -q 'waiting for KUVO' rec.err && break; sleep 0.01; done
  local took=$(( $(ms) - t0 ))
  local p
  p=$(port_of rec.err)
  go K017 || true
  local live=0
  [ -n "$p" ] && live=$(seedlink_client "$p" "" | wc -l)
  sleep 1
  local running=no
  kill -0 "$rec" 2>/dev/null && running=yes
  kill -TERM "$rec" 2>/dev/null || true
  wait "$rec" 2>/dev/null || true
  kill "$s" 2>/dev/null || true
  wait "$s" 2>/dev/null || true
  exec {fd_K017}>&-
  chattr -i -R state 2>/dev/null || true
  echo "$name: port read after $took ms, running: $running, first second archived:" \
    "$([ "$(first_archived 'sds/2026/XX/K017/EHZ.D/*' 12:00:00)" = 12:00:00 ] && echo yes || echo no)," \
    "$live packets to a live client; log: $(grep -o 'SeedLink: [^:]*[^ ]*.*' rec.err | grep -v 'serving on\|clients in' | head -n 1 | cut -c1-150)"
  cd ..
}
if [[ $only == *2* ]]; then
mkdir a2 && cd a2
state_case read-only-folder 'chmod 555 state; touch state/x 2>/dev/null && { rm state/x; chattr +i state; }'
state_case state-is-a-directory 'mkdir state/seedlink.state'
state_case hostile-number 'printf "NEXT 9223372036854775807\r\n" >state/seedlink.state'
state_case truncated-number 'printf "NEXT 12" >state/seedlink.state'
state_case journal-of-noise 'head -c $((20 << 20)) /dev/urandom >state/seedlink.journal'
# Two full journal files as a station that served a day and more leaves them (2 x 20 MiB).
state_case full-journal 'python3 - <<PY
import struct
t0 = 1797336000 * 10**6 - 2 * 524288 * 10**5
for name, first in (("seedlink.journal.1", 0), ("seedlink.journal", 524288)):
    with open("state/" + name, "wb") as f:
        for i in range(first, first + 524288):
            t = t0 + i * 10**5
            f.write(struct.pack("<qqq16s", i, t, t + 10**5, b"XX.K017..EHZ"))
open("state/seedlink.state", "w").write("NEXT 1048576\r\n")
PY'
if [ "$(id -u)" = 0 ]; then
  state_case full-disk 'mount -t tmpfs -o size=64k tmpfs state; mounted=$PWD/state; head -c 1M /dev/zero >state/filler 2>/dev/null || true'
  umount "$PWD/full-disk/state" 2>/dev/null || true
  mounted=""
fi
cd ..
fi

# 3. Numbers after a full state disk and after kill -9: the numbers a live client got in one run
# and in the next; given twice: in both.
if [[ $only == *3* ]]; then
mkdir a3 && cd a3
twice_case() {  # twice_case NAME STOP FULL
  local name=$1 stop=$2 full=$3
  mkdir "$name" && cd "$name"
  mkdir state
  if [ "$full" = yes ]; then
    mount -t tmpfs -o size=256k tmpfs state
    mounted=$PWD/state
  fi
  local run
  for run in 1 2; do
    sim K017 "2026-12-15T12:0$run:00"
    record K017 "rec$run.err" --data data --sds sds --seedlink-state state
    wait_for 'serving on port' "rec$run.err" 50 || true
    [ "$full" = yes ] && [ "$run" = 1 ] && { head -c 1M /dev/zero >state/filler 2>/dev/null || true; }
    local p
    p=$(port_of "rec$run.err")
    ( seedlink_client "$p" "" | awk '{ print $1 }' >"numbers$run" ) &
    local c=$!
    sleep 0.3
    go K017 || true
    wait "$c" || true
    kill "-$stop" "$rec" 2>/dev/null || true
    wait "$rec" 2>/dev/null || true
    kill "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
    exec {fd_K017}>&-
  done
  [ "$full" = yes ] && { umount state; mounted=""; }
  echo "$name: run 1 $(wc -l <numbers1) numbers, run 2 $(wc -l <numbers2) numbers," \
    "given twice: $(sort -n numbers1 numbers2 | uniq -d | wc -l)"
  cd ..
}
twice_case kill-9 KILL no
if [ "$(id -u)" = 0 ]; then twice_case full-state-disk TERM yes; fi
cd ..
fi

# 4. Readers of the archive: first 10 minutes of stream at 800 sps numbered and archived (at ten
# times its speed), then a minute at real time, the stream's time the clock's, with READERS
# clients resuming from number 0 (the whole journal, from the archive: a ring of 64 records) and
# one client reading live; and the same minute without readers. The archive's latency as
# station_latency.sh measures it (DHZ), the live client's, and the recorder's CPU.
[[ $only == *4* ]] || exit 0
mkdir a4 && cd a4
before=$(( $(date +%s) - 660 ))
"$kuvo" sim --pty --link tty-fill --rate 800 --channels 3 --seconds 600 --speed 10 \
  --start "$(date -u -d "@$before" +%Y-%m-%dT%H:%M:%S)" >fill.out 2>&1 &
pids+=($!)
wait_for /dev/ fill.out
"$kuvo" record --port ./tty-fill --sds sds --station LOAD --no-ext-header --latency 2 \
  --seedlink 127.0.0.1:0 2>fill.err &
rec=$!
pids+=("$rec")
wait_for '^sent' fill.out 900 || true
sleep 3
kill -TERM "$rec"; wait "$rec" || true
# The numbers given (an earlier version kept them in the SDS folder itself).
served=$(cat sds/seedlink/XX.LOAD/seedlink.state sds/seedlink.state 2>/dev/null |
  sed -n 's/NEXT \([0-9]*\).*/\1/p' | head -n 1 || true)
readers_run() {  # readers_run N: sets cpu_pct, worst, live_line, readers_line
  local n=$1
  local start=$(( $(date +%s) + 2 ))
  rm -f go-live tty-live
  mkfifo go-live
  "$kuvo" sim --pty --link tty-live --start-on-input --rate 800 --channels 3 --seconds 75 \
    --start "$(date -u -d "@$start" +%Y-%m-%dT%H:%M:%S)" <go-live >live.out 2>&1 &
  local s=$!
  pids+=("$s")
  exec {fd_live}>go-live
  wait_for /dev/ live.out
  "$kuvo" record --port ./tty-live --sds sds --station LOAD --no-ext-header --latency 2 \
    --seedlink 127.0.0.1:0 --seedlink-ring 64 --seedlink-max-per-address $((n + 10)) \
    2>"live-$n.err" &
  rec=$!
  pids+=("$rec")
  wait_for 'waiting for KUVO' "live-$n.err" 50
  while [ "$(date +%s)" -lt "$start" ]; do sleep 0.01; done
  echo >&"$fd_live"
  sleep 10  # the run's settings and its first GPS time
  "$client_bench" "$(port_of "live-$n.err")" "$n" 50 archive >"clients-$n.out" 2>&1 &
  local c=$!
  pids+=("$c")
  local day doy day_start
  day=$(date -u -d "@$start" +%Y/XX/LOAD)
  doy=$(date -u -d "@$start" +%Y.%j)
  day_start=$(date -u -d "$(date -u -d "@$start" +%Y-%m-%d)" +%s)
  local file=sds/$day/DHZ.D/XX.LOAD..DHZ.D.$doy
  local cpu0 t0 end
  cpu0=$(cpu_ns "$rec")
  t0=$(date +%s.%N)
  worst=0
  end=$(( $(date +%s) + 45 ))
  while [ "$(date +%s)" -lt "$end" ]; do
    local now newest delay
    now=$(date +%s%6N)
    newest=$(newest_end "$file" "$day_start")
    delay=$(( now - newest / 100000 * 100000 ))
    [ "$newest" -gt 0 ] && [ "$delay" -gt "$worst" ] && worst=$delay
    sleep 0.1
  done
  cpu_pct=$(awk -v c=$(( $(cpu_ns "$rec") - cpu0 )) -v a="$t0" -v b="$(date +%s.%N)" \
    'BEGIN { printf "%.1f", 100 * c / 1e9 / (b - a) }')
  wait "$c" || true
  readers_line=$(grep 'readers of the archive' "clients-$n.out" || true)
  live_line=$(grep 'the live client' "clients-$n.out" || true)
  kill -TERM "$rec"; wait "$rec" || true
  kill "$s" 2>/dev/null || true
  wait "$s" 2>/dev/null || true
  exec {fd_live}>&-
}
readers_run 0
echo "no readers (800 sps x 3, --latency 2): recorder $cpu_pct % of a core; archive's largest" \
  "delay $(awk -v d="$worst" 'BEGIN { printf "%.2f", d / 1e6 }') s; $live_line"
readers_run "$readers"
echo "$readers readers of the archive ($served records numbered before): recorder $cpu_pct % of" \
  "a core; archive's largest delay $(awk -v d="$worst" 'BEGIN { printf "%.2f", d / 1e6 }') s;" \
  "$live_line; $readers_line"
grep -h 'SeedLink clients' live-*.err | tail -n 2 | sed 's/^/log: /' || true
