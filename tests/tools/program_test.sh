#!/usr/bin/env bash
# The orvelogg program end to end: check verdicts and exit codes on every kind
# of file, JSON lines, check --fix, info, and decode's WAV (to a file and
# through a pipe) read back with sox and ffprobe and compared with the
# plug-in's raw PCM.
#   program_test.sh ORVELOGG FIXTURES_DIR WORK_DIR
set -uo pipefail
tool=$1 fx=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
fail=0
bad() { echo "FAIL $*"; fail=1; }

# run CODE DESCRIPTION ARGS...: stdout in $work/out, stderr in $work/err.
run() {
  local want=$1 what=$2; shift 2
  "$tool" "$@" >"$work/out" 2>"$work/err"; local got=$?
  if [ "$got" != "$want" ]; then bad "$what: exit $got, want $want"; head -c 600 "$work/err"; fi
}
# jfield FILE EXPR: a value from the first JSON line of FILE (python expression on j).
jfield() { python3 -c "import json,sys; j=json.loads(open(sys.argv[1]).readline()); print($2)" "$1"; }

# --- check: one verdict per file, header-level -----------------------------
# file | problem kind ("ok" for none) | text the message must hold
while IFS='|' read -r file kind text; do
  [ -z "$file" ] && continue
  if [ "$kind" = ok ]; then want=0; else want=1; fi
  run "$want" "check $file" check --json "$fx/$file"
  got=$(jfield "$work/out" "'ok' if j['ok'] else j['problems'][0]['kind']")
  [ "$got" = "$kind" ] || bad "check $file: verdict $got, want $kind"
  if [ -n "$text" ] && ! grep -qF -- "$text" "$work/out"; then bad "check $file: no '$text' in $(cat "$work/out")"; fi
done <<'EOF'
ch1.ogg|ok|
ch6.ogg|ok|
ch8.ogg|ok|
stereo.ogg|ok|
lowrate.ogg|ok|
chained_same.ogg|ok|chained, 2 links with the same parameters
chained_change.ogg|chained-change|link 2 at byte 15420: 1 ch 22050 Hz
coverart.ogg|headers-too-long|METADATA_BLOCK_PICTURE
longtag.ogg|headers-too-long|past the 8192 bytes
surround_q5.ogg|setup-too-large|re-encode at a lower quality
shared_setup.ogg|shared-setup-page|shares its last page
setup_one_packet.ogg|shared-setup-page|splits the page
setup_packets.ogg|shared-setup-page|splits the page
cut_in_headers.ogg|truncated-headers|before the comment header is complete
opus.ogg|other-codec|Opus
flac.ogg|other-codec|FLAC
speex.ogg|other-codec|Speex
theora.ogg|other-codec|Theora
mp3.ogg|not-ogg|MP3
wav.ogg|not-ogg|WAV
text.ogg|not-ogg|text file
empty.ogg|not-ogg|empty file
bad_crc.ogg|ok|
late_start.ogg|ok|
after_eos.ogg|ok|warning: 1 page of the stream after its end-of-stream page
garbage.ogg|ok|
cut_in_audio.ogg|ok|
EOF
# The sizes of each header are named for an over-long one.
run 1 "check longtag sizes" check "$fx/longtag.ogg"
grep -qE "identification 30, comment [0-9]+, setup [0-9]+ bytes" "$work/out" || bad "header sizes missing: $(cat "$work/out")"

# --- check --decode: damage with offsets, frames against the last granule --
run 0 "decode-check stereo" check --decode --json "$fx/stereo.ogg"
[ "$(jfield "$work/out" "j['decoded_frames'] == j['expected_frames'] == 132300")" = True ] ||
  bad "stereo: frames $(cat "$work/out")"
# Chains: the plug-in plays through links with the first link's parameters
# and stops at a change, as the verdicts say.
run 0 "decode-check a chain that plays through" check --decode --json "$fx/chained_same.ogg"
[ "$(jfield "$work/out" "j['decoded_frames'] == j['expected_frames'] == 132300 + 44100")" = True ] ||
  bad "chained_same: frames $(cat "$work/out")"
run 1 "decode-check a chain that changes" check --decode --json "$fx/chained_change.ogg"
[ "$(jfield "$work/out" "j['decoded_frames'] == 132300 and j['problems'][0]['kind'] == 'chained-change'")" = True ] ||
  bad "chained_change: $(cat "$work/out")"
# Damage in the plug-in's terms; each message agrees with the frames decoded.
# The words for a page whose CRC fails follow what the plug-in does: it skips
# the page when its PCM is that of the file without the page.
run 1 "decode-check bad CRC" check --decode "$fx/bad_crc.ogg"
python3 - "$fx/bad_crc.ogg" "$work/without_page.ogg" <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
at = 4002
segs = d[at + 26]
size = 27 + segs + sum(d[at + 27:at + 27 + segs])
open(sys.argv[2], "wb").write(d[:at] + d[at + size:])
PY
"$tool" decode -q -f --raw "$fx/bad_crc.ogg" -o "$work/crc_whole.raw"
"$tool" decode -q -f --raw "$work/without_page.ogg" -o "$work/crc_without.raw"
if cmp -s "$work/crc_whole.raw" "$work/crc_without.raw"; then words="the plug-in does not decode that page"
else words="the plug-in decodes that page all the same"; fi
grep -q "byte 4002: page 2: CRC mismatch: $words" "$work/out" ||
  bad "bad CRC: want '$words': $(cat "$work/out")"
"$tool" check --decode --json "$fx/garbage.ogg" >"$work/out" 2>/dev/null
python3 - "$work/out" <<'PY' || fail=1
import json, sys
j = json.loads(open(sys.argv[1]).readline())
text = " ".join([p["message"] for p in j["problems"]] + j["notes"])
if "777 bytes that are not an Ogg page skipped, resync at byte 4779" not in text: print("FAIL garbage:", j); sys.exit(1)
lossless = j["decoded_frames"] == j["expected_frames"]
if j["ok"] != lossless or ("nothing is lost" in text) != lossless or (not lossless and "plays %d of the" % j["decoded_frames"] not in text):
    print("FAIL garbage words disagree with the frames:", j); sys.exit(1)
PY
"$tool" check --decode --json "$fx/cut_in_audio.ogg" >"$work/out" 2>/dev/null
[ "$(jfield "$work/out" "j['problems'][0]['kind'] == 'cut' and len(j['problems']) == 1 and ('plays %d frames' % j['decoded_frames']) in j['problems'][0]['message']")" = True ] ||
  bad "cut: $(cat "$work/out")"
# Positions that do not start at 0 and pages after the end: played in full.
run 0 "decode-check a late start" check --decode --json "$fx/late_start.ogg"
[ "$(jfield "$work/out" "j['decoded_frames'] == 132300 and j['expected_frames'] == 132363 and 'as libvorbisfile does' in j['notes'][0]")" = True ] ||
  bad "late start: $(cat "$work/out")"
run 0 "decode-check pages after the end" check --decode --json "$fx/after_eos.ogg"
[ "$(jfield "$work/out" "j['decoded_frames'] == j['expected_frames'] == 132300")" = True ] || bad "after eos: $(cat "$work/out")"

# --- check over a directory: lines in order, JSON summary, exit codes ------
run 1 "check the fixture directory" check --json --jobs 4 "$fx"
python3 - "$work/out" "$fx" <<'PY' || fail=1
import json, os, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
summary = lines[-1]["summary"]
files = lines[:-1]
want = sorted(os.path.join(sys.argv[2], f) for f in os.listdir(sys.argv[2]) if f.endswith(".ogg"))
paths = [f["path"] for f in files]
if paths != want: print("FAIL directory walk:", paths[:5], "...")
if summary["files"] != len(files) or summary["ok"] != sum(f["ok"] for f in files):
    print("FAIL summary", summary); sys.exit(1)
if summary["ok"] + summary["not_ok"] != summary["files"]: print("FAIL summary sums", summary); sys.exit(1)
PY
run 0 "check only good files" check "$fx/ch1.ogg" "$fx/ch2.ogg"
tail -1 "$work/out" | grep -q "checked 2 files" || bad "text summary: $(tail -1 "$work/out")"
run 3 "check a missing file" check "$work/nothing.ogg"
grep -q "cannot open" "$work/out" || bad "missing file not named"
tail -1 "$work/out" | grep -q "checked 1 file " || bad "one file counted as files: $(tail -1 "$work/out")"
run 0 "directory walk skips non-Ogg names" check "$work"
run 2 "check without paths" check

# --- check --fix -------------------------------------------------------------
for f in coverart longtag shared_setup setup_one_packet setup_packets; do
  run 0 "fix $f" check --fix "$work/fixed_$f.ogg" "$fx/$f.ogg"
  grep -q "verified: the same audio packets and granule positions; opens in the plug-in" "$work/out" || bad "fix $f: $(cat "$work/out")"
  run 0 "fixed $f checks OK" check --decode "$work/fixed_$f.ogg"
done
grep -q "libvorbisfile decodes it to PCM identical" <("$tool" check --fix - "$fx/coverart.ogg" 2>&1 >/dev/null) ||
  bad "fix coverart: no reference comparison"
# Splitting the page restores exactly the file the page was merged from.
cmp -s "$work/fixed_shared_setup.ogg" "$fx/lowrate.ogg" || bad "fix shared_setup: not the unmerged file"
"$tool" info --json "$work/fixed_coverart.ogg" >"$work/info.json" 2>/dev/null
[ "$(jfield "$work/info.json" "len(j['tags'])")" = 2 ] || bad "fix coverart: plain tags not kept"
run 7 "fix without -f over an existing file" check --fix "$work/fixed_coverart.ogg" "$fx/coverart.ogg"
run 0 "fix with -f" check --fix "$work/fixed_coverart.ogg" -f "$fx/coverart.ogg"
run 1 "no lossless repair for a large setup" check --fix "$work/x.ogg" "$fx/surround_q5.ogg"
grep -q "re-encode at a lower quality" "$work/out" || bad "surround fix advice: $(cat "$work/out")"
[ -e "$work/x.ogg" ] && bad "a refused repair wrote a file"
run 1 "nothing to repair" check --fix "$work/x.ogg" "$fx/stereo.ogg"
run 1 "no repair for another codec" check --fix "$work/x.ogg" "$fx/opus.ogg"
run 2 "fix takes one file" check --fix "$work/x.ogg" "$fx/stereo.ogg" "$fx/ch1.ogg"
run 1 "fix --json" check --json --fix "$work/x.ogg" "$fx/chained_change.ogg"
[ "$(jfield "$work/out" "j['repaired']")" = False ] || bad "fix --json: $(cat "$work/out")"

# --- info ----------------------------------------------------------------------
run 0 "info stereo" info --json "$fx/stereo.ogg"
python3 - "$work/out" <<'PY' || fail=1
import json, sys
j = json.loads(open(sys.argv[1]).readline())
p = j["plugin"]
checks = {
    "rates": p["input_sample_rate"] == p["output_sample_rate"] == j["sample_rate"] == 44100,
    "channels": p["output_channels"] == j["channels"] == 2,
    "output bit rate": p["output_bit_rate"] == 44100 * 2 * 16,
    "duration": j["frames"] == 132300 and abs(j["duration_s"] - 3.0) < 1e-9,
    "blocks": j["block_sizes"] == [256, 2048],
    "vendor": j["vendor"].startswith("Xiph.Org libVorbis"),
    "headers": j["headers"]["identification"] == 30 and 0 < j["headers"]["end"] <= 8192,
    "memory": len(j["memory"]["blocks"]) == 4 and sum(b["bytes"] for b in j["memory"]["blocks"]) == j["memory"]["bytes"],
    "memory kinds": sorted({b["via"] for b in j["memory"]["blocks"]}) == ["callback", "host library"],
}
for k, v in checks.items():
    if not v: print("FAIL info", k, j); sys.exit(1)
PY
# Tags as vorbiscomment -l gives them, the picture by type and size; bit
# rates "not set" rather than the header's negative value; the average.
run 5 "info tags" info --json "$fx/coverart.ogg"
python3 - "$work/out" <<'PY' || fail=1
import json, sys
j = json.loads(open(sys.argv[1]).readline())
b = j["bitrate"]
ok = (j["tags"][:2] == ["ARTIST=Someone", "TITLE=Theme"]
      and j["tags"][2].startswith("METADATA_BLOCK_PICTURE=<picture: front cover, image/png, about 45")
      and b["maximum"] == "not set" and b["minimum"] == "not set" and b["nominal"] > 0
      and abs(b["average"] - j["bytes"] * 8 / j["duration_s"]) < 1)
if not ok: print("FAIL info tags and rates:", j["tags"], b); sys.exit(1)
PY
run 5 "info on a refused file" info "$fx/coverart.ogg"
grep -q "bit rate:      average [0-9]* bit/s; nominal [0-9]* bit/s, maximum not set, minimum not set" "$work/out" ||
  bad "info bit rates: $(cat "$work/out")"
grep -q "problem:.*past the 8192 bytes" "$work/out" || bad "info refused: $(cat "$work/out")"
run 0 "info text" info "$fx/ch6.ogg"
grep -q "memory:.*bytes in 4 blocks" "$work/out" || bad "info memory: $(cat "$work/out")"

# A chain that changes format: each link's duration, the sum, what plays.
run 0 "info on a three-format chain" info --json "$fx/chain3.ogg"
python3 - "$work/out" <<'PY' || fail=1
import json, sys
j = json.loads(open(sys.argv[1]).readline())
links = [(l["sample_rate"], l["channels"], l["frames"], l["duration_s"], l["played"]) for l in j["chain"]]
ok = (abs(j["duration_s"] - 9) < 1e-9 and abs(j["plays_s"] - 3) < 1e-9 and j["frames"] == 24000
      and links == [(8000, 1, 24000, 3.0, True), (96000, 2, 288000, 3.0, False), (48000, 6, 144000, 3.0, False)])
if not ok: print("FAIL info chain:", j); sys.exit(1)
PY

# --- decode: WAV to a file and through a pipe, against the raw PCM -------------
for n in 1 2 3 4 5 6 7 8; do
  f=$fx/ch$n.ogg
  run 0 "decode ch$n" decode -q "$f" -o "$work/ch$n.wav"
  [ -s "$work/out" ] && bad "decode ch$n wrote to standard output"
  run 0 "decode ch$n raw" decode -q --raw "$f" -o "$work/ch$n.raw"
  "$tool" decode -q "$f" -o - | cat >"$work/pipe$n.wav" || bad "decode ch$n into a pipe"
  cmp -s "$work/ch$n.wav" "$work/pipe$n.wav" || bad "ch$n: the piped WAV differs from the file"
  info="$(sox --i -r "$work/pipe$n.wav") $(sox --i -c "$work/pipe$n.wav") $(sox --i -s "$work/pipe$n.wav")"
  [ "$info" = "44100 $n 44100" ] || bad "ch$n: sox reads '$info'"
  layout=$(ffprobe -v error -show_entries stream=channels,channel_layout -of csv=p=0 "$work/pipe$n.wav")
  case $n in
    1|2) want=unknown ;;  # the plain PCM format: no mask
    3) want=3.0 ;; 4) want=quad ;; 5) want=5.0 ;; 6) want=5.1 ;; 7) want=6.1 ;; 8) want=7.1 ;;
  esac
  [ "$layout" = "$n,$want" ] || bad "ch$n: ffprobe reads '$layout', want $n,$want"
  # The WAV holds the plug-in's PCM, 7 and 8 channels moved into WAV order.
  python3 - "$work/ch$n.wav" "$work/ch$n.raw" "$n" <<'PY' || fail=1
import sys
wav, raw, n = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), int(sys.argv[3])
data = wav[wav.index(b"data") + 8:]
order = {7: [0, 2, 1, 6, 5, 3, 4], 8: [0, 2, 1, 7, 5, 6, 3, 4]}.get(n, list(range(n)))
frame = 2 * n
want = bytearray()
for at in range(0, len(raw), frame):
    f = raw[at:at + frame]
    for src in order:
        want += f[2 * src:2 * src + 2]
if data[:len(want)] != bytes(want) or len(data) - len(want) > 1:
    print("FAIL ch%d: WAV data is not the plug-in's PCM" % n); sys.exit(1)
PY
done
mask=$(python3 -c "import sys; d=open(sys.argv[1],'rb').read(); print(hex(int.from_bytes(d[40:44],'little')))" "$work/ch3.wav")
[ "$mask" = 0x7 ] || bad "3-channel mask $mask, want 0x7 (L R C as written)"

run 0 "decode from standard input" decode -q - -o "$work/stdin.wav" <"$fx/stereo.ogg"
"$tool" decode -q "$fx/stereo.ogg" -o "$work/file.wav"
cmp -s "$work/stdin.wav" "$work/file.wav" || bad "standard input decode differs"
[ -e ./- ] && bad "a file named - was written"
run 7 "no overwrite without -f" decode "$fx/stereo.ogg" -o "$work/file.wav"
grep -q "use -f" "$work/err" || bad "overwrite message"
run 0 "overwrite with -f" decode -f "$fx/stereo.ogg" -o "$work/file.wav"
grep -q "wrote $work/file.wav" "$work/err" || bad "decode does not say where it wrote: $(cat "$work/err")"
grep -q "%" "$work/err" && bad "a progress line when standard error is not a terminal"
if command -v script >/dev/null; then
  # On a terminal: a progress line from the stream's "Percent done", unless -q.
  script -qec "'$tool' decode -f '$fx/stereo.ogg' -o '$work/file.wav'" /dev/null >"$work/tty.txt" 2>&1
  grep -q "100.0%" "$work/tty.txt" || bad "no progress line on a terminal: $(head -c 300 "$work/tty.txt")"
  script -qec "'$tool' decode -q -f '$fx/stereo.ogg' -o '$work/file.wav'" /dev/null >"$work/tty.txt" 2>&1
  [ -s "$work/tty.txt" ] && bad "-q still writes to the terminal: $(head -c 300 "$work/tty.txt")"
  script -qec "'$tool' decode '$fx/stereo.ogg' -o -; echo rc=\$?" /dev/null >"$work/tty.txt" 2>&1
  grep -q "rc=2" "$work/tty.txt" && grep -q "standard output is a terminal" "$work/tty.txt" ||
    bad "PCM written to a terminal: $(head -c 200 "$work/tty.txt" | tr -cd '[:print:]')"
fi
mkdir -p "$work/beside"
cp "$fx/ch1.ogg" "$fx/ch2.ogg" "$work/beside/"
run 0 "default names beside the inputs" decode -q "$work/beside/ch1.ogg" "$work/beside/ch2.ogg"
[ -f "$work/beside/ch1.wav" ] && [ -f "$work/beside/ch2.wav" ] || bad "default output names"
mkdir -p "$work/outdir"
run 0 "several inputs into a directory" decode -q --raw "$fx/ch1.ogg" "$fx/ch2.ogg" -o "$work/outdir"
[ -f "$work/outdir/ch1.raw" ] && [ -f "$work/outdir/ch2.raw" ] || bad "outputs in the directory"
run 2 "several inputs, one output file" decode "$fx/ch1.ogg" "$fx/ch2.ogg" -o "$work/one.wav"
run 5 "decode a refused file" decode "$fx/coverart.ogg" -o "$work/r.wav"
grep -q "check --fix" "$work/err" || bad "refusal names no fix: $(cat "$work/err")"
# The plug-in's own text too, as the boundary header defines it.
decoder_msg=$(sed -n 's/^#define ORV_MSG_OPEN_DECODER "\(.*\)"$/\1/p' "$(dirname "$0")/../../include/orvelogg/error_texts.h")
[ -n "$decoder_msg" ] && grep -qF -- "$decoder_msg" "$work/err" || bad "YSC_error() text not printed"
[ -e "$work/r.wav" ] && bad "a refused decode left a file"
run 5 "decode another codec" decode "$fx/opus.ogg" -o "$work/r.wav"
grep -q "Opus" "$work/err" || bad "refusal does not name Opus"
run 3 "missing input" decode "$work/none.ogg" -o "$work/r.wav"
run 3 "a directory as input" decode "$work" -o "$work/r.wav"
run 6 "output directory missing" decode "$fx/stereo.ogg" -o "$work/no/dir/x.wav"
# Where a chain stops, said; each link on its own with --split-links.
run 0 "decode a three-format chain" decode "$fx/chain3.ogg" -o "$work/chain3.wav"
grep -q "1 channel, 24000 frames, 3.000 s" "$work/err" && grep -q "playback stopped at link 2 of 3 (byte [0-9]*): its rate is 96000 Hz, not 8000 and it has 2 channels, not 1" "$work/err" ||
  bad "chain stop not said: $(cat "$work/err")"
mkdir -p "$work/links"
cp "$fx/chain3.ogg" "$work/links/"
run 0 "split links beside the input" decode -q --split-links "$work/links/chain3.ogg"
[ -f "$work/links/chain3.1.wav" ] && [ -f "$work/links/chain3.2.wav" ] && [ -f "$work/links/chain3.3.wav" ] ||
  bad "split links: $(ls "$work/links")"
[ "$(sox --i -r "$work/links/chain3.3.wav") $(sox --i -c "$work/links/chain3.3.wav")" = "48000 6" ] || bad "link 3 format"
# Output names: two inputs onto one name, or an output that is an input, are
# refused before anything is written, -f or not.
mkdir -p "$work/a" "$work/b" "$work/same"
cp "$fx/ch1.ogg" "$work/a/x.ogg"; cp "$fx/ch2.ogg" "$work/b/x.ogg"
run 2 "two inputs onto one output" decode -f "$work/a/x.ogg" "$work/b/x.ogg" -o "$work/same"
[ -e "$work/same/x.wav" ] && bad "a clashing decode wrote a file"
grep -q "would both be written to" "$work/err" || bad "clash not named: $(cat "$work/err")"
cp "$fx/ch1.ogg" "$work/same/in.ogg"
run 2 "output is the input" decode -f "$work/same/in.ogg" -o "$work/same/in.ogg"
cmp -s "$work/same/in.ogg" "$fx/ch1.ogg" || bad "the input was overwritten"
run 2 "output is the input by another path" decode -f --raw "$work/same/in.ogg" -o "$work/same/../same/in.ogg"
# From a time, for a while (the reference comparison is in tool_reference_tests).
run 0 "decode from a time" decode --raw --start 1 --duration 0.5 "$fx/stereo.ogg" -o "$work/start.raw"
[ "$(stat -c %s "$work/start.raw")" = $((22050 * 4)) ] || bad "--duration: $(stat -c %s "$work/start.raw") bytes"
grep -q "started at byte [0-9]*, after frame" "$work/err" || bad "start not reported: $(cat "$work/err")"
run 2 "a time and a byte offset together" decode --raw --start 1 --seek 8229 "$fx/stereo.ogg" -o "$work/start.raw"
# Usage lines name the program, not the path it was run by.
"$tool" decode --help | grep -q "^Usage: orvelogg decode" || bad "usage line: $("$tool" decode --help | grep Usage)"

run 0 "seek" decode -q --raw --seek 8229 "$fx/stereo.ogg" -o "$work/seek.raw"
full=$(stat -c %s "$work/ch2.raw") part=$(stat -c %s "$work/seek.raw")
[ "$part" -gt 0 ] && [ "$part" -lt $((132300 * 4)) ] || bad "seek: $part bytes"
[ "$full" -gt 0 ] || bad "raw output empty"

# --- hostile input: cut and flipped copies never crash the scan, the fix or info --
python3 - "$fx/stereo.ogg" "$fx/coverart.ogg" "$work/hostile" <<'PY'
import os, random, sys
os.makedirs(sys.argv[3], exist_ok=True)
rng = random.Random(14)
for k in range(120):
    d = bytearray(open(sys.argv[1 + k % 2], "rb").read())
    if k % 3 == 0:
        d = d[:rng.randrange(1, len(d))]
    for _ in range(1 + k % 7):
        at = rng.randrange(len(d))
        d[at] = rng.randrange(256) if k % 2 else d[at] ^ (1 << rng.randrange(8))
    open(os.path.join(sys.argv[3], "h%03d.ogg" % k), "wb").write(d)
PY
for f in "$work"/hostile/*.ogg; do
  for args in "check --decode" "check -f --fix $work/hostile_fixed.ogg" "info --json"; do
    # shellcheck disable=SC2086
    "$tool" $args "$f" >/dev/null 2>"$work/err"; rc=$?
    if [ $rc -ge 9 ] || grep -qE "Sanitizer|runtime error" "$work/err"; then
      bad "$args $(basename "$f"): exit $rc $(head -c 300 "$work/err")"
    fi
  done
done

# --- usage, help, version, plug-in lookup ---------------------------------------
run 2 "no arguments"
run 2 "unknown subcommand" play "$fx/stereo.ogg"
run 2 "unknown option" decode --bogus "$fx/stereo.ogg"
run 2 "bad chunk" decode --chunk 0 "$fx/stereo.ogg"
for sub in "" decode info check; do
  # shellcheck disable=SC2086
  run 0 "$sub --help" $sub --help
  grep -q "exit codes" "$work/out" || bad "$sub --help not on standard output"
  # shellcheck disable=SC2086
  run 0 "$sub --version" $sub --version
  grep -q "ORVEL Ogg Vorbis Audio Decoder 3.04" "$work/out" || bad "$sub --version: $(cat "$work/out")"
done
grep -q -- "--raw" <("$tool" decode --help) || bad "decode --help lacks --raw"
run 4 "plug-in missing" --plugin "$work/none.ysc" info "$fx/stereo.ogg"
ORVELOGG_PLUGIN=$work/none.ysc "$tool" info "$fx/stereo.ogg" >/dev/null 2>&1
[ $? = 4 ] || bad "ORVELOGG_PLUGIN not used"

[ $fail = 0 ] && echo "orvelogg program ok"
exit $fail
