#!/usr/bin/env bash
# The main job: build the plug-in and the orvelogg program, make the
# sample (synthesised with sox, encoded with oggenc) and decode it through the
# plug-in to a WAV file; the program says where it wrote it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/ensure_deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target orvelogg orvelogg_tool >/dev/null
mkdir -p build/sample
[ -f build/sample/sample.ogg ] || bash tools/make_sample.sh build/sample/sample.ogg
build/native/bin/orvelogg info build/sample/sample.ogg
build/native/bin/orvelogg decode -f build/sample/sample.ogg -o build/sample/sample.wav
