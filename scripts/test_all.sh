#!/usr/bin/env bash
# Builds every target and runs all tests: native, native with ASan+UBSan, the
# win32 DLL under wine, the threaded tests under ThreadSanitizer, and short
# fuzzing smoke runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/ensure_deps.sh

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = true ] && werror=ON
status=0
for preset in native native-asan win32; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" -DORV_WERROR=$werror >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
for preset in native native-asan win32; do
  echo "=== $preset: tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
echo "=== native-tsan: threaded tests"
cmake --preset native-tsan -DORV_WERROR=$werror >/dev/null
cmake --build --preset native-tsan -j "$jobs" --target orvelogg orv_forge_tool thread_tests robustness_tests
# The corpus fixture is pulled in by the selected tests.
ctest --preset native-tsan -j "$jobs" -R '^(Threads|ErrorText)[.]' || status=1
if [ -f fuzz/smoke.sh ]; then
  echo "=== fuzz smoke"
  bash fuzz/smoke.sh || status=1
fi
exit $status
