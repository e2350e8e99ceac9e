#!/usr/bin/env bash
# Makes the streams the plug-in tests decode, with tools/make_sample.sh; skips
# the work when the directory already holds this script version's output.
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
maker=$here/../../tools/make_sample.sh
stamp=$(cat "$0" "$maker" | md5sum | cut -d' ' -f1)
if [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$stamp" ]; then exit 0; fi
mkdir -p "$dir"
rm -f "$dir"/*.ogg "$dir/stamp"
bash "$maker" "$dir/mono.ogg" 1 22050 2
bash "$maker" "$dir/stereo.ogg" 2 44100 3
bash "$maker" "$dir/ch3.ogg" 3 48000 1
bash "$maker" "$dir/ch4.ogg" 4 48000 1
bash "$maker" "$dir/ch5.ogg" 5 48000 1
bash "$maker" "$dir/ch6.ogg" 6 48000 1
bash "$maker" "$dir/ch8.ogg" 8 44100 1
bash "$maker" "$dir/ch16.ogg" 16 44100 1
# Twenty seconds: many pages to seek between.
bash "$maker" "$dir/long.ogg" 2 44100 20
# Low-rate stereo: 512-sample blocks, many small frames.
bash "$maker" "$dir/stereo8k.ogg" 2 8000 2
# Headers that end beyond the first 8192 bytes.
bash "$maker" "$dir/bigcomment.ogg" 1 22050 1 -c "PADDING=$(head -c 9000 /dev/zero | tr '\0' x)"
echo "$stamp" >"$dir/stamp"
