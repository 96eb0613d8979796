#!/usr/bin/env bash
# Writes the starting corpora of the fuzz targets into OUT_DIR/<target>: short simulated streams
# behind their switch bytes (see fuzz/stream_fuzz.cpp), a recorder's header and config files,
# and data files recorded from simulated streams (see fuzz/archive_fuzz.cpp).
# Usage: fuzz/corpus.sh KUVO_BINARY OUT_DIR
set -euo pipefail
kuvo=$(realpath "$1")
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"/{stream,received_header,recording_header,setup_config,archive}

# stream NAME SWITCHES(5 bytes as octal escapes) SIM OPTIONS...
stream() {
  local name=$1 switches=$2
  shift 2
  { printf "$switches"; "$kuvo" sim "$@"; } >"$out/stream/$name"
}
# Recording and lists, 1 channel at 50 sps, one-second windows, whole stream at once.
stream record-1ch '\017\000\000\000\000' --channels 1 --rate 50 --seconds 4 --header --boot-lines
# Recording before GPS is known (the placeholder), 3 channels, chunks of up to 7 bytes.
stream placeholder '\007\010\007\000\000' --channels 3 --rate 50 --seconds 5 --gps-lock-after 2
# Faults of every kind, window events, late header holds, STOP and START after 9 chunks.
stream faults '\227\021\100\053\022' --channels 3 --rate 100 --seconds 4 --header --lost-bytes 0.01 \
  --extra-bytes 0.01 --short-blocks 0.01 --missing-seconds 0.2 --no-tm 0.2 --temperature-every 2
# The largest stream, 800 sps and 3 channels, recorded in one-second windows, chunks of 200.
stream rate-800 '\001\004\310\000\000' --channels 3 --rate 800 --seconds 2 --header
# A port that fails mid-stream, high-pass filter at 200 sps, 1 channel.
stream port-fails '\051\032\377\000\001' --channels 1 --rate 200 --seconds 3 --signal steps

# The recorder's header block, without its lead byte, over a 3-channel 100 sps run.
{ printf '\002'; "$kuvo" sim --header --seconds 0 | tail -c +2; } >"$out/received_header/recorder"

# Config files over the screen's 3 channels, 100 sps, gain 16.
{ printf '\102'; cat "$here/tests/data/recording/config_200sps_1ch.txt"; } >"$out/recording_header/config_200sps_1ch"
{ printf '\102'; cat "$here/dist/config.300"; } >"$out/recording_header/config_300"
# A config that does not fit a header block as it stands: a degree sign, a repeated key, a long line.
{ printf '\102GPS_PO=47\260N\r\n'; for i in $(seq 40); do printf 'P_AMPL=8\r\n'; done
  printf 'S_RATE=200\r\nC_MODE=1 %0300d\r\n' 0; } >"$out/recording_header/shortened"

# Set-up files: the shipped template and the test set-ups.
cp "$here/dist/config.300" "$here"/tests/data/setup/*.300 "$here"/tests/data/setup/*.hea "$out/setup_config/"

# recording NAME SWITCH DECODE-OPTIONS SIM OPTIONS...: a data file as the viewer records it.
recording() {
  local name=$1 switch=$2 decode=$3 tmp
  shift 3
  tmp=$(mktemp -d)
  "$kuvo" sim "$@" --out "$tmp/capture.bin"
  (cd "$tmp" && "$kuvo" decode capture.bin --save-stream $decode >/dev/null)
  rm "$tmp/capture.bin"
  { printf "$switch"; cat "$tmp"/*; } >"$out/archive/$name"
  rm -rf "$tmp"
}
# GPS after the first write (the back-dated block at the head), 1 channel at 50 sps.
recording late-lock '\000' '--plot-seconds 2' --channels 1 --rate 50 --seconds 6 --header --gps-lock-after 3
# Faults of every kind, fed in chunks of 3 bytes.
recording faults '\014' '' --channels 3 --rate 100 --seconds 4 --header --lost-bytes 0.01 \
  --short-blocks 0.01 --extra-bytes 0.01 --missing-seconds 0.2 --no-tm 0.3
# No GPS: dated from the header's start time.
recording no-gps '\000' '--channels 3 --rate 50 --no-ext-header --start-clock 2026-05-01T10:00:00' \
  --channels 3 --rate 50 --seconds 3 --gps-lock-after 100
# A raw capture without a header, read as 1 channel at 50 sps.
{ printf '\001'; "$kuvo" sim --channels 1 --rate 50 --seconds 3; } >"$out/archive/capture-1ch"
