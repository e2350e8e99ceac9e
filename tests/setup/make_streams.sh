#!/bin/bash
# Encodes a few short Ogg Vorbis streams with sox + oggenc for the setup
# tests: mono to 16 channels, several rates, qualities and bit rate modes.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
[ -f done.stamp ] && exit 0
make() {  # name channels rate seconds oggenc-options...
    local name=$1 ch=$2 rate=$3 secs=$4
    shift 4
    sox -q -n -r "$rate" -c "$ch" -b 16 "$name.wav" synth "$secs" pinknoise vol 0.3
    oggenc -Q "$@" -o "$name.ogg" "$name.wav"
    rm -f "$name.wav"
}
make mono_8k_qm1 1 8000 0.5 -q -1
make stereo_44k_q3 2 44100 0.7 -q 3
make stereo_48k_q10 2 48000 0.3 -q 10
make three_22k_q2 3 22050 0.3 -q 2
make six_48k_q0 6 48000 0.3 -q 0
make stereo_32k_managed 2 32000 0.4 -b 96 -m 64 -M 128 --managed
make mono_11k_q5 1 11025 0.4 -q 5
make sixteen_8k_q0 16 8000 0.2 -q 0
ls *.ogg > list.txt
touch done.stamp
