#!/usr/bin/env bash
# Builds every target and runs all tests: native, native with ASan+UBSan, the
# win32 DLL under wine, the threaded tests under ThreadSanitizer, and short
# fuzzing smoke runs. Ends with one line per stage and the total time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/ensure_deps.sh

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = true ] && werror=ON
status=0
started=$SECONDS
summary=()
# stage NAME COMMAND...: runs one stage, notes its result and time.
stage() {
  local name=$1 t=$SECONDS result=ok
  shift
  echo "=== $name"
  "$@" || { result=FAILED; status=1; }
  summary+=("$(printf '%-36s %-6s %5d s' "$name" "$result" $((SECONDS - t)))")
}
build() {
  cmake --preset "$1" -DORV_WERROR=$werror >/dev/null && cmake --build --preset "$1" -j "$jobs"
}
tsan() {
  cmake --preset native-tsan -DORV_WERROR=$werror >/dev/null &&
    cmake --build --preset native-tsan -j "$jobs" --target orvelogg orv_forge_tool thread_tests robustness_tests &&
    # The corpus fixture is pulled in by the selected tests.
    ctest --preset native-tsan -j "$jobs" -R '^(Threads|ErrorText)[.]'
}
for preset in native native-asan win32; do
  stage "$preset: configure and build" build "$preset"
done
for preset in native native-asan win32; do
  stage "$preset: tests" ctest --preset "$preset" -j "$jobs"
done
stage "native-tsan: threaded tests" tsan
if [ -f fuzz/smoke.sh ]; then
  stage "fuzz smoke" bash fuzz/smoke.sh
fi
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "total $((SECONDS - started)) s: $([ $status = 0 ] && echo 'all stages passed' || echo 'some stages FAILED')"
exit $status
