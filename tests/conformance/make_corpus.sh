#!/usr/bin/env bash
# Generates the conformance corpus into OUTDIR: encoder output (oggenc,
# ffmpeg's native Vorbis encoder), forged streams (orv_forge_tool, found via
# $ORV_FORGE_TOOL) and damaged copies, plus OUTDIR/manifest.txt with lines
#   relative_path<TAB>kind<TAB>description   (kind: valid | forged | chained | damaged)
# Deterministic: fixed signals, seeds, serial numbers and encoder options.
# Skips all work when OUTDIR/.stamp matches the scripts and the forge tool.
set -euo pipefail

usage() { echo "usage: $0 OUTDIR   (env ORV_FORGE_TOOL=path/to/orv_forge_tool)" >&2; exit 2; }
[[ $# -eq 1 ]] || usage
OUT=$1
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOOL=${ORV_FORGE_TOOL:-}

for t in sox oggenc ffmpeg python3 sha256sum; do
    command -v "$t" >/dev/null || { echo "make_corpus.sh: $t not found" >&2; exit 1; }
done
if [[ -n $TOOL && ! -x $TOOL ]]; then echo "make_corpus.sh: $TOOL is not executable" >&2; exit 1; fi

stamp=$( { sha256sum "$HERE/make_corpus.sh" "$HERE/damage.py" | cut -d' ' -f1
           if [[ -n $TOOL ]]; then sha256sum "$TOOL" | cut -d' ' -f1; else echo no-forge; fi; } | sha256sum | cut -d' ' -f1)
if [[ -f $OUT/manifest.txt && -f $OUT/.stamp && $(cat "$OUT/.stamp") == "$stamp" ]]; then
    echo "corpus up to date in $OUT"
    exit 0
fi

# Only ever delete a directory this script made.
if [[ -e $OUT ]]; then
    [[ -f $OUT/.stamp || -f $OUT/manifest.txt || -z $(ls -A "$OUT") ]] ||
        { echo "make_corpus.sh: $OUT exists and is not a corpus; not touching it" >&2; exit 1; }
    rm -rf "$OUT"
fi
mkdir -p "$OUT"/{oggenc,chained,ffmpeg,forged,damaged,tmp}
MAN=$OUT/manifest.txt
: >"$MAN"
add() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$MAN"; }

SOX="sox -R -q"
# Runs a command, showing its stderr only if it fails (oggenc chatters
# about WAV chunks it skips even with -Q).
quiet() {
    local log
    log=$(mktemp)
    if ! "$@" 2>"$log"; then cat "$log" >&2; rm -f "$log"; return 1; fi
    rm -f "$log"
}
W=$OUT/tmp

# Signal helpers: sig NAME RATE CHANNELS SECONDS SYNTH... writes $W/NAME.wav.
sig() {
    local name=$1 rate=$2 ch=$3 secs=$4; shift 4
    $SOX -n -r "$rate" -c "$ch" -b 16 "$W/$name.wav" synth "$secs" "$@"
}
# One sine per channel, 330 Hz * (channel + 1) spread, so channels differ.
multitone() {
    local name=$1 rate=$2 ch=$3 secs=$4 args=() i
    for ((i = 0; i < ch; i++)); do args+=(sine $((220 + 110 * i))); done
    sig "$name" "$rate" "$ch" "$secs" "${args[@]}" gain -6
}
enc() { # enc REL WAV DESCRIPTION OGGENC-OPTIONS...
    local rel=$1 wav=$2 what=$3; shift 3
    quiet oggenc -Q -s 12345 "$@" -o "$OUT/$rel" "$wav"
    add "$rel" valid "oggenc $* : $what"
}
# Exact frame count from a sample count, for files cut with sox trim.
cut_samples() { # cut_samples IN OUT SAMPLES
    $SOX "$1" "$2" trim 0 "${3}s"
}

# --- signals -------------------------------------------------------------
multitone tone_st44 44100 2 2
$SOX -n -r 44100 -c 2 -b 16 "$W/mix_st44.wav" synth 3 sine 440 sine 660 synth 3 pinknoise mix gain -10
sig sweep_mono44 44100 1 3 sine 20-20000 gain -6
sig sweep_st44 44100 2 3 sine 20-20000 sine 20000-20 gain -6
sig noise_st48 48000 2 1 whitenoise gain -12
$SOX -n -r 44100 -c 1 -b 16 "$W/silence44.wav" trim 0 1
# Sharp clicks in silence make encoders switch to short blocks.
$SOX -n -r 44100 -c 1 -b 16 "$W/click.wav" synth 0.004 square 1000 gain -3 pad 0.25 0.25
$SOX "$W/click.wav" "$W/click.wav" "$W/click.wav" "$W/click.wav" "$W/transients44.wav"
$SOX -n -r 44100 -c 1 -b 16 "$W/burst.wav" synth 0.02 whitenoise gain -6 pad 0.18 0.1
$SOX "$W/burst.wav" "$W/burst.wav" "$W/burst.wav" "$W/bursts_mono44.wav"

# --- oggenc: qualities ----------------------------------------------------
for q in -1 0 2 4 6 8 10; do
    enc "oggenc/q${q}_mix_st44.ogg" "$W/mix_st44.wav" "stereo tone + pink noise, 3 s, quality $q" -q "$q"
done
enc oggenc/q3_sweep_mono44.ogg "$W/sweep_mono44.wav" "mono sweep 20 Hz-20 kHz, 3 s" -q 3
enc oggenc/q5_noise_st48.ogg "$W/noise_st48.wav" "stereo white noise, 1 s" -q 5
enc oggenc/q3_silence44.ogg "$W/silence44.wav" "digital silence, 1 s" -q 3
enc oggenc/q4_transients44.ogg "$W/transients44.wav" "clicks in silence (short/long block switching)" -q 4
enc oggenc/q0_bursts_mono44.ogg "$W/bursts_mono44.wav" "noise bursts in silence, low quality" -q 0
enc oggenc/managed128_mix_st44.ogg "$W/mix_st44.wav" "managed bit rate 128 kb/s" -b 128 --managed
enc oggenc/managed_min_max_st44.ogg "$W/mix_st44.wav" "managed, min 48 max 96 kb/s" -m 48 -M 96

# --- oggenc: sample rates ---------------------------------------------------
for rate in 8000 11025 16000 22050 32000 48000 88200 96000; do
    multitone "tone_$rate" "$rate" 2 1
    enc "oggenc/rate${rate}_st.ogg" "$W/tone_$rate.wav" "stereo tones at $rate Hz, 1 s" -q 3
done

# --- oggenc: channel counts (one frequency per channel) -------------------
for ch in 1 3 4 5 6 7 8 12; do
    multitone "tone_${ch}ch" 44100 "$ch" 1
    enc "oggenc/ch${ch}_tones44.ogg" "$W/tone_${ch}ch.wav" "$ch channels, 220+110*c Hz per channel, 1 s" -q 3
done

# --- oggenc: lengths --------------------------------------------------------
multitone long_src 44100 2 1
for n in 1 100 300 2048 4096; do
    cut_samples "$W/long_src.wav" "$W/len$n.wav" "$n"
    enc "oggenc/len${n}_st44.ogg" "$W/len$n.wav" "stereo tones, exactly $n samples" -q 3
done
multitone one_mono 44100 1 1
cut_samples "$W/one_mono.wav" "$W/len1_mono.wav" 1
enc oggenc/len1_mono44.ogg "$W/len1_mono.wav" "mono, a single sample" -q 3
enc oggenc/q6_tones_5s.ogg "$W/mix_st44.wav" "3 s stereo at quality 6 with date/title tags" -q 6 -t "Title" -d 2024

# Comment header spread over several pages (60 KB comment).
long_comment=$(python3 -c "print('X=' + ''.join(chr(97 + (i * 7) % 26) for i in range(60000)))")
quiet oggenc -Q -s 12345 -q 3 -c "$long_comment" -o "$OUT/oggenc/long_comment_st44.ogg" "$W/tone_st44.wav"
add oggenc/long_comment_st44.ogg valid "oggenc -q 3 with a 60 KB comment: comment header spans pages"

# --- chained files: whole oggenc outputs back to back (cat), one link each ----
# A later link with the same rate and channels plays on with its own setup;
# one with another rate or channel count ends the stream after the first link
# (libvorbisfile's oggdec refuses the change and keeps the first link too).
# Links never get shorter than a later one: libvorbisfile 1.3.7 drops a first
# link that is shorter than a later one when it opens a seekable chained file.
# Each link has its own serial number, as Ogg requires of chained links.
$SOX "$W/sweep_mono44.wav" -r 22050 "$W/sweep_mono22.wav"
link() { # link NAME WAV SERIAL OGGENC-OPTIONS...
    local name=$1 wav=$2 serial=$3; shift 3
    quiet oggenc -Q -s "$serial" "$@" -o "$W/$name.ogg" "$wav"
}
chain() { # chain REL KIND-WORDS DESCRIPTION LINK...
    local rel=$1 words=$2 what=$3 n=0 f files=(); shift 3
    for f in "$@"; do files+=("$W/$f.ogg"); n=$((n + 1)); done
    cat "${files[@]}" >"$OUT/$rel"
    add "$rel" chained "links=$n${words:+ $words}: $what"
}
link mix_q3 "$W/mix_st44.wav" 111 -q 3
link tone_q5 "$W/tone_st44.wav" 222 -q 5
link mix_q5 "$W/mix_st44.wav" 301 -q 5
link sweep_q5 "$W/sweep_st44.wav" 302 -q 5
link mix_q6 "$W/mix_st44.wav" 303 -q 6
link sweep_q0 "$W/sweep_st44.wav" 304 -q 0
link tone_q2 "$W/tone_st44.wav" 305 -q 2
link msweep_q4 "$W/sweep_mono44.wav" 306 -q 4
link mtrans_q1 "$W/transients44.wav" 307 -q 1
link mbursts_qm1 "$W/bursts_mono44.wav" 308 -q -1
link mono22_q0 "$W/sweep_mono22.wav" 309 -q 0
link noise48_q3 "$W/noise_st48.wav" 310 -q 3
link msweep_q3 "$W/sweep_mono44.wav" 311 -q 3
cp "$W/mix_q3.ogg" "$OUT/oggenc/q3_first_link_st44.ogg"
add oggenc/q3_first_link_st44.ogg valid "the first link of chained/q3_q5_2links_st44 on its own: q3, 3 s stereo 44.1 kHz"
chain chained/q3_q5_2links_st44.ogg "" "stereo 44.1 kHz, q3 3 s then q5 2 s (setups differ)" mix_q3 tone_q5
chain chained/q5_q5_2links_st44.ogg "" "two 3 s stereo 44.1 kHz q5 links" mix_q5 sweep_q5
chain chained/q6_q0_q2_3links_st44.ogg "" "stereo 44.1 kHz, q6 3 s, q0 3 s, q2 2 s" mix_q6 sweep_q0 tone_q2
chain chained/q4_q1_qm1_3links_mono44.ogg "" "mono 44.1 kHz, q4 sweep 3 s, q1 clicks 2 s, q-1 bursts 0.9 s" msweep_q4 mtrans_q1 mbursts_qm1
chain chained/q5_st44_q0_mono22_change.ogg change "stereo 44.1 kHz q5 3 s, then mono 22.05 kHz q0 (rate and channels change)" mix_q5 mono22_q0
chain chained/q3_st44_q3_st48_change.ogg change "stereo q3 3 s at 44.1 kHz, then 1 s at 48 kHz (rate changes)" mix_q3 noise48_q3
chain chained/q3_st44_q3_mono44_change.ogg change "stereo q3 3 s, then mono q3 3 s, both 44.1 kHz (channels change)" mix_q3 msweep_q3

# --- ffmpeg native Vorbis encoder (stereo only) ------------------------------
ff() { # ff REL WAV DESCRIPTION OPTIONS...
    local rel=$1 wav=$2 what=$3; shift 3
    ffmpeg -nostdin -loglevel error -y -i "$wav" -c:a vorbis -strict -2 "$@" \
        -fflags +bitexact -flags:a +bitexact "$OUT/$rel"
    add "$rel" valid "ffmpeg native vorbis $* : $what"
}
ff ffmpeg/default_mix_st44.ogg "$W/mix_st44.wav" "stereo tone + noise, 3 s"
ff ffmpeg/q8_sweep_st44.ogg "$W/sweep_st44.wav" "stereo sweeps (up/down)" -q:a 8
$SOX "$W/transients44.wav" -c 2 "$W/transients_st44.wav"
ff ffmpeg/q1_transients_st44.ogg "$W/transients_st44.wav" "clicks in silence" -q:a 1
ff ffmpeg/rate22050_st.ogg "$W/tone_22050.wav" "stereo tones 22.05 kHz"

# --- forged streams ---------------------------------------------------------
if [[ -n $TOOL ]]; then
    while IFS=$'\t' read -r profile _; do
        seeds="1"
        [[ $profile == mixed ]] && seeds="1 2 3 4 5 6"
        for seed in $seeds; do
            rel="forged/${profile}_s$seed.ogg"
            summary=$("$TOOL" --seed "$seed" --profile "$profile" --out "$OUT/$rel")
            add "$rel" forged "$summary"
        done
    done < <("$TOOL" --list)
else
    echo "make_corpus.sh: ORV_FORGE_TOOL not set; no forged streams" >&2
fi

# --- damaged copies ---------------------------------------------------------
damage() { # damage KIND SEED ORIGINAL_REL
    local kind=$1 seed=$2 orig=$3 base what rel
    base=$(basename "$orig" .ogg)
    rel="damaged/${base}_${kind}.ogg"
    what=$(python3 "$HERE/damage.py" "$kind" "$seed" "$OUT/$orig" "$OUT/$rel")
    add "$rel" damaged "from $orig: $what"
}
for kind in truncate-half truncate-header truncate-odd flip-audio bad-crc drop-page garbage-between duplicate-page zero-audio-page; do
    damage "$kind" 7 oggenc/q4_mix_st44.ogg
done
if [[ -n $TOOL ]]; then
    for kind in truncate-odd flip-audio drop-page duplicate-page; do
        damage "$kind" 11 forged/mixed_s2.ogg
    done
fi

rm -rf "$W"
echo "$stamp" >"$OUT/.stamp"
echo "corpus: $(wc -l <"$MAN") files, $(du -sh "$OUT" | cut -f1) in $OUT"
