#!/usr/bin/env bash
# Streams whose residue vectors are the widest an encoder writes: stereo at
# the top quality, 5.1, 8 and 16 channels; skips the work when up to date.
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
maker=$here/../../tools/make_sample.sh
stamp=$(cat "$0" "$maker" | md5sum | cut -d' ' -f1)
if [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$stamp" ]; then exit 0; fi
mkdir -p "$dir"
rm -f "$dir"/*.ogg "$dir/stamp"
bash "$maker" "$dir/stereo_q10.ogg" 2 44100 2 -q 10
bash "$maker" "$dir/stereo_q5.ogg" 2 44100 2 -q 5
bash "$maker" "$dir/ch6_q4.ogg" 6 48000 2 -q 4
bash "$maker" "$dir/ch8_q6.ogg" 8 44100 1 -q 6
bash "$maker" "$dir/mono_q10.ogg" 1 44100 1 -q 10
bash "$maker" "$dir/ch16_q3.ogg" 16 44100 1
echo "$stamp" >"$dir/stamp"
