#!/usr/bin/env bash
# Makes a small Ogg Vorbis sample from nothing but synthesised tones:
#   make_sample.sh OUT.ogg [CHANNELS] [RATE] [SECONDS] [extra oggenc options...]
# Every channel carries its own sweep, so a swapped channel shows. The output
# is byte-for-byte repeatable (no dither, fixed serial number).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 OUT.ogg [CHANNELS] [RATE] [SECONDS] [oggenc options...]" >&2
  exit 2
fi
out=$1
channels=${2:-2}
rate=${3:-44100}
seconds=${4:-3}
shift $(( $# < 4 ? $# : 4 ))
for tool in sox oggenc; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 3; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
synth=()
for ((c = 0; c < channels; c++)); do
  synth+=(sine "$((150 + 97 * c))-$((900 + 211 * c))")
done
sox -D -R -n -r "$rate" -c "$channels" -b 16 -t wavpcm "$tmp/in.wav" synth "$seconds" "${synth[@]}" \
  tremolo 3 40 fade 0.05 "$seconds" 0.2 gain -2
oggenc -Q -s 20240601 -o "$out" "$@" "$tmp/in.wav"
