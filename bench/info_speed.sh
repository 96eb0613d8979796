#!/usr/bin/env bash
# kuvo info's reading speed on the simulated recorder's data files at 800 sps, 3 channels and 1,
# of 1, 4 and 16 hours (as `kuvo sim --seconds 3600*H --rate 800 --channels C --header` writes
# them): the median wall time of the runs from the page cache, as GB/s of file (10^9 bytes).
# Given a second kuvo (another build, say the one before a change), the two run in turn, each run
# beside the other's, and their outputs must be the same. With --callgrind also the instructions
# a data block (callgrind: repeatable on a shared machine) at 1 and 4 hours, and what a block
# costs beyond the fixed costs (the difference of the two); with --others the same timings of
# kuvo mseed --out and kuvo psd --json of the hour. About 1 GB of scratch space (the 16 h files).
# Usage: bench/info_speed.sh [BUILD_DIR] [OTHER_KUVO] [--callgrind] [--others] [--runs N]
#                            [--hours "1 4 16"]
set -euo pipefail

build=$(realpath "${1:-build/release}")
shift || true
kuvo=$build/cli/kuvo
[ -x "$kuvo" ] || { echo "build $build first" >&2; exit 2; }
other=
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  other=$(realpath "$1")
  shift
fi
callgrind=0 others=0 runs=7 hours="1 4 16"
while [ $# -gt 0 ]; do
  case $1 in
    --callgrind) callgrind=1 ;;
    --others) others=1 ;;
    --runs) runs=$2; shift ;;
    --hours) hours=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
source "$(dirname "$(realpath "$0")")/scratch_dir.sh"

programs=("$kuvo")
[ -n "$other" ] && programs+=("$other")
label() { [ "$1" = "$kuvo" ] && echo "this build" || echo "other"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# time_runs ARGS...: the median seconds of kuvo ARGS for each program (in turn, run by run), one
# a line. A folder that follows --out is made afresh for each run.
time_runs() {
  local -A times
  local out=
  for a in "$@"; do [ "${prev:-}" = --out ] && out=$a; local prev=$a; done
  for _ in $(seq "$runs"); do
    for p in "${programs[@]}"; do
      [ -n "$out" ] && rm -rf "$out"
      local start=$EPOCHREALTIME
      "$p" "$@" >/dev/null 2>&1 || true
      times[$p]+="$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }') "
    done
  done
  for p in "${programs[@]}"; do printf '%s\n' ${times[$p]} | median; done
}

same_output() {  # same_output ARGS...: both programs print the same
  [ -z "$other" ] && return 0
  "$kuvo" "$@" >a.out 2>/dev/null || true
  "$other" "$@" >b.out 2>/dev/null || true
  cmp -s a.out b.out || { echo "the outputs of kuvo $* differ" >&2; exit 1; }
}

printf '%-22s' "file"
for p in "${programs[@]}"; do printf '%28s' "$(label "$p")"; done
echo
for h in $hours; do
  for c in 3 1; do
    f=c${c}_${h}h.017
    "$kuvo" sim --seconds $((3600 * h)) --rate 800 --channels "$c" --header --out "$f"
    bytes=$(stat -c %s "$f")
    same_output info "$f" --json
    cat "$f" >/dev/null  # into the page cache
    printf '%-22s' "info, 800 x $c, $h h"
    for t in $(time_runs info "$f"); do
      printf '%14.3f s %6.2f GB/s' "$t" "$(awk -v b="$bytes" -v t="$t" 'BEGIN { print b / t / 1e9 }')"
    done
    echo
    if [ "$others" = 1 ] && [ "$h" = "$(echo $hours | cut -d' ' -f1)" ]; then
      if [ -n "$other" ]; then
        rm -rf ma mb
        "$kuvo" mseed "$f" --out ma >/dev/null 2>&1 && "$other" mseed "$f" --out mb >/dev/null 2>&1
        diff -r ma mb >/dev/null || { echo "the miniSEED of $f differs" >&2; exit 1; }
      fi
      printf '%-22s' "mseed --out, $h h"
      for t in $(time_runs mseed "$f" --out mseed); do printf '%14.3f s %11s' "$t" ""; done
      echo
      same_output psd "$f" --json
      printf '%-22s' "psd --json, $h h"
      for t in $(time_runs psd "$f" --json); do printf '%14.3f s %11s' "$t" ""; done
      echo
    fi
    if [ "$h" -gt 4 ]; then rm "$f"; fi
  done
done

if [ "$callgrind" = 1 ]; then
  echo
  echo "instructions a data block (callgrind, kuvo info):"
  for c in 3 1; do
    for p in "${programs[@]}"; do
      declare -A count=()
      for h in 1 4; do
        f=c${c}_${h}h.017
        [ -f "$f" ] || "$kuvo" sim --seconds $((3600 * h)) --rate 800 --channels "$c" --header --out "$f"
        count[$h]=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$p" info "$f" 2>&1 \
          >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
      done
      awk -v c="$c" -v who="$(label "$p")" -v a="${count[1]}" -v b="${count[4]}" 'BEGIN {
        n = 3600 * 800
        printf "  800 x %d, %-10s 1 h: %6.1f, 4 h: %6.1f, a block beyond the fixed costs: %6.1f\n",
          c, who, a / n, b / (4 * n), (b - a) / (3 * n) }'
    done
  done
fi
