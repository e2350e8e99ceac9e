#!/usr/bin/env bash
# orvel_decode: its exit code for each kind of failure, and a WAV that sox
# reads back with the stream's format and length.
#   tool_check.sh ORVEL_DECODE SAMPLES_DIR WORK_DIR
set -uo pipefail
tool=$1 samples=$2 work=$3
mkdir -p "$work"
fail=0
expect() { # expect CODE DESCRIPTION ARGS...
  local want=$1 what=$2; shift 2
  "$tool" "$@" >"$work/out.txt" 2>"$work/err.txt"; local got=$?
  if [ "$got" != "$want" ]; then echo "FAIL $what: exit $got, want $want"; cat "$work/err.txt"; fail=1; fi
}
expect 2 "no arguments"
expect 2 "unknown option" --bogus "$samples/stereo.ogg" "$work/x.wav"
expect 2 "bad chunk" --chunk 0 "$samples/stereo.ogg" "$work/x.wav"
expect 3 "missing input" "$work/does-not-exist.ogg" "$work/x.wav"
expect 3 "unreadable input (a directory)" "$work" "$work/x.wav"
expect 5 "headers beyond 8192 bytes" "$samples/bigcomment.ogg" "$work/x.wav"
# The message as the boundary header defines it, not retyped here.
decoder_msg=$(sed -n 's/^#define ORV_MSG_OPEN_DECODER "\(.*\)"$/\1/p' "$(dirname "$0")/../../include/orvelogg/error_texts.h")
[ -n "$decoder_msg" ] || { echo "FAIL: ORV_MSG_OPEN_DECODER not found in error_texts.h"; fail=1; }
grep -qF -- "$decoder_msg" "$work/err.txt" || { echo "FAIL: YSC_error() not printed"; fail=1; }
expect 6 "output directory missing" "$samples/stereo.ogg" "$work/no/such/dir/x.wav"
for f in stereo ch6; do
  expect 0 "$f decodes" "$samples/$f.ogg" "$work/$f.wav"
  grep -q "^channels: " "$work/out.txt" || { echo "FAIL: properties not printed"; fail=1; }
  frames=$(awk '/^frames:/{print $2}' "$work/out.txt")
  info="$(sox --i -r "$work/$f.wav") $(sox --i -c "$work/$f.wav") $(sox --i -s "$work/$f.wav")"
  want="$(awk '/^sample rate:/{print $3}' "$work/out.txt") $(awk '/^channels:/{print $2}' "$work/out.txt") $frames"
  [ "$info" = "$want" ] || { echo "FAIL $f: sox reads '$info', tool said '$want'"; fail=1; }
done
[ $fail = 0 ] && echo "orvel_decode ok"
exit $fail
