#!/usr/bin/env bash
# Writes the starting corpus of fuzz_stream: short simulated streams behind their switch bytes
# (see fuzz/stream_fuzz.cpp). Usage: fuzz/stream_corpus.sh KUVO_BINARY OUT_DIR
set -euo pipefail
kuvo=$1
out=$2
mkdir -p "$out"

# seed NAME SWITCHES(5 bytes as octal escapes) SIM OPTIONS...
seed() {
  local name=$1 switches=$2
  shift 2
  { printf "$switches"; "$kuvo" sim "$@"; } >"$out/$name"
}
# Recording and lists, 1 channel at 50 sps, one-second windows, whole stream at once.
seed record-1ch '\017\000\000\000\000' --channels 1 --rate 50 --seconds 4 --header --boot-lines
# Recording before GPS is known (the placeholder), 3 channels, chunks of up to 7 bytes.
seed placeholder '\007\010\007\000\000' --channels 3 --rate 50 --seconds 5 --gps-lock-after 2
# Faults of every kind, window events, late header holds, STOP and START after 9 chunks.
seed faults '\227\021\100\053\022' --channels 3 --rate 100 --seconds 4 --header --lost-bytes 0.01 \
  --extra-bytes 0.01 --short-blocks 0.01 --missing-seconds 0.2 --no-tm 0.2 --temperature-every 2
# A port that fails mid-stream, high-pass filter at 200 sps, 1 channel.
seed port-fails '\051\032\377\000\001' --channels 1 --rate 200 --seconds 3 --signal steps
