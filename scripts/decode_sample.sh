#!/usr/bin/env bash
# The main job: build the plug-in, make the bundled sample (synthesised with sox,
# encoded with oggenc) and decode it through the plug-in to a WAV file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/ensure_deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target orvelogg orvel_decode >/dev/null
mkdir -p build/sample
[ -f build/sample/sample.ogg ] || bash tools/make_sample.sh build/sample/sample.ogg
build/native/bin/orvel_decode build/sample/sample.ogg build/sample/sample.wav
