#!/usr/bin/env bash
# Encodes the six benchmark streams into OUTDIR (deterministic: fixed
# signals and encoder seed). Skips the work when they are already there.
#   make_bench_files.sh OUTDIR
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
OUT=$1
mkdir -p "$OUT"
SOX="sox -R -q"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT

# Music-like material: tones that move, over pink noise, so every block has
# both tonal and noisy bands. One tone per channel keeps channels distinct.
signal() { # signal NAME RATE CHANNELS SECONDS
    local name=$1 rate=$2 ch=$3 secs=$4 tones=() noise=() i
    for ((i = 0; i < ch; i++)); do
        tones+=(sine $((200 + 90 * i))-$((1800 + 350 * i)))
        noise+=(pinknoise)
    done
    $SOX -n -r "$rate" -c "$ch" -b 16 "$W/t.wav" synth "$secs" "${tones[@]}" tremolo 3 60 gain -9
    $SOX -n -r "$rate" -c "$ch" -b 16 "$W/n.wav" synth "$secs" "${noise[@]}" gain -16
    $SOX -m "$W/t.wav" "$W/n.wav" "$W/$name.wav"
}
make() { # make FILE RATE CHANNELS SECONDS QUALITY
    [[ -s $OUT/$1 ]] && return 0
    signal src "$2" "$3" "$4"
    oggenc -Q -s 12345 -q "$5" -o "$OUT/$1" "$W/src.wav"
}
# libavcodec's own encoder sets up its books and floors its own way (one
# mapping, its own partition sizes): a stream unlike oggenc's.
make_ffmpeg() { # make_ffmpeg FILE RATE CHANNELS SECONDS
    [[ -s $OUT/$1 ]] && return 0
    signal src "$2" "$3" "$4"
    ffmpeg -nostdin -loglevel error -i "$W/src.wav" -c:a vorbis -strict experimental \
        -fflags +bitexact -flags:a +bitexact -map_metadata -1 "$OUT/$1"
}
make stereo44_q5_60s.ogg 44100 2 60 5
make mono22_q3_60s.ogg 22050 1 60 3
make ch6_48k_q4_20s.ogg 48000 6 20 4
make stereo44_q10_10s.ogg 44100 2 10 10
make stereo44_qm1_10s.ogg 44100 2 10 -1
make_ffmpeg stereo44_ffmpeg_10s.ogg 44100 2 10
