#!/usr/bin/env bash
# kuvo trigger end to end: a channel-day at 800 sps, and ten recorders' day (three channels each
# at 100 sps, the bursts reaching them 0.2 s apart) with coincidence, from the simulated
# recorder's events converted into an SDS archive (and the channel-day also as its recording,
# through the timing rule), with the events cut out and drawn; and kuvo plot --triggers of the
# channel-day. Reports the time and the peak memory of each run, and checks that every burst was
# found. Takes a few minutes and about 2 GB of scratch space, mostly making the data.
# Usage: bench/trigger_day.sh [BUILD_DIR] [HOURS] (build/release, 24)
set -euo pipefail

build=$(realpath "${1:-build/release}")
hours=${2:-24}
kuvo=$build/cli/kuvo
[ -x "$kuvo" ] || { echo "build $build first" >&2; exit 2; }
source "$(dirname "$(realpath "$0")")/scratch_dir.sh"

seconds=$((hours * 3600))
bursts=$(( (seconds - 31) / 600 + 1 ))  # from 30 s on, every ten minutes
sim=(--signal events --amplitude 5000 --frequency 8 --event-first 30 --event-every 600 --header)
# The simulator starts at 2026-12-15T12:00:00 UTC; the span takes a minute more.
start=2026-12-15T12:00:00
end=$(date -u -d "@$(($(date -u -d 2026-12-15T12:00:00Z +%s) + seconds + 60))" +%Y-%m-%dT%H:%M:%S)

measure() {  # measure NAME COMMAND...: its time, its peak memory, its output's rows
  local name=$1
  shift
  /usr/bin/time -f "%e %U %M" -o time.txt "$@" >out.csv 2>err.txt || { cat err.txt >&2; exit 1; }
  read -r wall user rss <time.txt
  printf '%-44s %7.1f s (%6.1f s CPU), peak RSS %4d MB, %5d triggers, %4d events\n' "$name" \
    "$wall" "$user" $((rss / 1024)) "$(grep -c '^trigger' out.csv)" "$(grep -c '^event' out.csv)"
}

echo "making a channel-day at 800 sps..." >&2
"$kuvo" sim --out day800.017 --seconds "$seconds" --rate 800 --channels 1 "${sim[@]}"
"$kuvo" mseed day800.017 --sds sds800 >/dev/null 2>&1
echo "making ten recorders' day at 100 sps, three channels..." >&2
for r in $(seq 0 9); do
  "$kuvo" sim --out r$r.0$((10 + r)) --seconds "$seconds" --rate 100 --channels 3 --device 0$((10 + r)) \
    --moveout "$(awk -v r="$r" 'BEGIN { print 0.2 * r }')" --seed $((r + 1)) "${sim[@]}"
  "$kuvo" mseed r$r.0$((10 + r)) --sds sds100 >/dev/null 2>&1
  rm r$r.0$((10 + r))
done

echo "each should find $bursts bursts on every channel" >&2
measure "channel-day at 800 sps, SDS archive" \
  "$kuvo" trigger --sds sds800 --start "$start" --end "$end"
measure "channel-day at 800 sps, classic, SDS archive" \
  "$kuvo" trigger --sds sds800 --start "$start" --end "$end" --method classic
measure "channel-day at 800 sps, its recording" "$kuvo" trigger day800.017
measure "ten recorders' day, 30 channels, coincidence 20" \
  "$kuvo" trigger --sds sds100 --start "$start" --end "$end" --coincidence 20
measure "the same with the events cut out" \
  "$kuvo" trigger --sds sds100 --start "$start" --end "$end" --coincidence 20 --cut cuts
measure "the same with a picture of each event" \
  "$kuvo" trigger --sds sds100 --start "$start" --end "$end" --coincidence 20 --png png
measure "the same with both, from one reading" \
  "$kuvo" trigger --sds sds100 --start "$start" --end "$end" --coincidence 20 --cut cuts2 --png png2
measure "the same, the day files given as files" \
  "$kuvo" trigger sds100/*/XX/*/*/* --coincidence 20 --png png3
[ "$(ls png | wc -l)" -eq "$bursts" ] || { echo "pictures: $(ls png | wc -l), not $bursts" >&2; exit 1; }

plot() {  # plot NAME ARGS...: kuvo plot of the channel-day, its time and peak memory
  local name=$1
  shift
  /usr/bin/time -f "%e %U %M" -o time.txt "$kuvo" plot "$@" 2>err.txt || { cat err.txt >&2; exit 1; }
  read -r wall user rss <time.txt
  printf '%-44s %7.1f s (%6.1f s CPU), peak RSS %4d MB\n' "$name" "$wall" "$user" $((rss / 1024))
}
plot "plot of the channel-day at 800 sps, its recording" day800.017 --filter 1-10 --day all --out day.png
plot "the same with --triggers" day800.017 --filter 1-10 --day all --triggers --out day-t.png
plot "the same from its SDS day files" sds800/*/XX/*/DHZ.D/* --filter 1-10 --day all --triggers --out day-s.png
