#!/usr/bin/env bash
# Runs an example host (natively, or under wine with RUNNER=wine) on sample
# streams: it must decode each to a WAV, loop once after a seek to 0, and
# the loop must repeat the first pass sample for sample.
#   run_example.sh HOST PLUGIN SAMPLES_DIR WORK_DIR
set -uo pipefail
host=$1 plugin=$2 samples=$3 work=$4
mkdir -p "$work"
fail=0
for name in mono stereo ch6; do
  in=$samples/$name.ogg out=$work/$name.wav
  for try in 1 2 3; do  # wine itself fails now and then under load: a failure gets two more tries
    ${RUNNER:-} "$host" "$plugin" "$in" "$out" >"$work/out.txt" 2>"$work/err.txt"; rc=$?
    { [ -z "${RUNNER:-}" ] || [ $rc = 0 ]; } && break
  done
  if [ $rc != 0 ]; then echo "FAIL $name: exit $rc: $(cat "$work/err.txt")"; fail=1; continue; fi
  pass1=$(awk '/^pass 1:/{print $3}' "$work/out.txt" | tr -d '\r')
  pass2=$(awk '/^pass 2:/{print $3}' "$work/out.txt" | tr -d '\r')
  if [ -z "$pass1" ] || [ "$pass1" != "$pass2" ]; then echo "FAIL $name: passes '$pass1' and '$pass2'"; fail=1; continue; fi
  python3 - "$out" "$pass1" <<'PY' || { echo "FAIL $name: WAV"; fail=1; }
import struct, sys
d = open(sys.argv[1], "rb").read()
frames = int(sys.argv[2])
ch, rate = struct.unpack("<HI", d[22:28])
size, = struct.unpack("<I", d[40:44])
data = d[44:]
assert d[:4] == b"RIFF" and d[8:16] == b"WAVEfmt " and d[36:40] == b"data", "header"
assert size == len(data) == 2 * frames * ch * 2, "sizes %d %d %d" % (size, len(data), frames)
assert data[:len(data) // 2] == data[len(data) // 2:], "the loop differs from the first pass"
assert any(data), "silence"
PY
  info="$(sox --i -c "$out") $(sox --i -s "$out")"
  [ "$info" = "$(sox --i -c "$in") $((2 * pass1))" ] || { echo "FAIL $name: sox reads '$info'"; fail=1; }
done
[ $fail = 0 ] && echo "example host ok"
exit $fail
