# When a live archive's day file was last written up to, for the latency benchmarks. Source it.

# The end of the newest sample of a day file's last record (its time plus one period), in
# microseconds since 1970: miniSEED 2, big-endian, 512-byte records, the day's start given.
newest_end() {
  local file=$1 day_start=$2 size
  size=$(stat -c %s "$file" 2>/dev/null) || { echo 0; return; }
  [ "$size" -ge 512 ] || { echo 0; return; }
  od -An -tu1 -j $((size - 512 + 20)) -N 16 "$file" | awk -v d="$day_start" '{
    h = $5; m = $6; s = $7; fract = $9 * 256 + $10; n = $11 * 256 + $12;
    factor = $13 * 256 + $14; if (factor >= 32768) factor -= 65536;
    period = factor > 0 ? 1e6 / factor : -factor * 1e6;
    printf "%.0f\n", d * 1e6 + (h * 3600 + m * 60 + s) * 1e6 + fract * 100 + n * period }'
}
