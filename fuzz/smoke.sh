#!/usr/bin/env bash
# libFuzzer runs of every target, ORV_FUZZ_SECONDS each (default 60), seeded
# from the conformance corpus, from forged streams of every forge profile and
# from the committed regression inputs. Findings land in <build>/findings/;
# turn each into a file under fuzz/regressions/<target>/ once fixed.
#
# CI: bash fuzz/smoke.sh   (preset fuzz in build/fuzz, seeds from build/native)
# Long runs, in parallel, from a build folder of your own:
#   ORV_FUZZ_SECONDS=1800 ORV_FUZZ_PARALLEL=1 ORV_FUZZ_BUILD=/tmp/fz \
#   ORV_CORPUS=/path/to/corpus ORV_FORGE_TOOL=/path/to/orv_forge_tool bash fuzz/smoke.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
secs=${ORV_FUZZ_SECONDS:-60}
build=${ORV_FUZZ_BUILD:-build/fuzz}
if [ -z "${ORV_FUZZ_BUILD:-}" ]; then
  cmake --preset fuzz >/dev/null
else
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DORV_FUZZ=ON -DORV_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target fuzz_probe fuzz_engine fuzz_plugin
work=$build/work
findings=$build/findings
mkdir -p "$work" "$findings"
corpus_dir=${ORV_CORPUS:-build/native/corpus}
forge_tool=${ORV_FORGE_TOOL:-build/native/bin/orv_forge_tool}

# Raw seed streams: corpus files and forged ones, small enough for -max_len.
raw=$work/raw-seeds
mkdir -p "$raw"
if [ -d "$corpus_dir" ]; then
  # No "| head" here: under pipefail its early exit kills sort with SIGPIPE
  # whenever the scheduler lets it, and the whole run stops silently.
  mapfile -t seed_files < <(find "$corpus_dir" -name '*.ogg' -size -200k | sort)
  for f in "${seed_files[@]:0:80}"; do
    cp "$f" "$raw/corpus-$(basename "$f")"
  done
fi
if [ -x "$forge_tool" ]; then
  "$forge_tool" --list | cut -f1 | while read -r p; do
    for seed in 1 2; do
      "$forge_tool" --seed "$seed" --profile "$p" --out "$raw/forge-$p-$seed.ogg" >/dev/null 2>&1 || true
    done
  done
  find "$raw" -name 'forge-*' -size +200k -delete
  # Chains of short links within -max_len: matching links, a third link,
  # and links of other channel counts (a change that ends the stream).
  f1=$raw/forge-channels-1.ogg f2=$raw/forge-channels-2.ogg t1=$raw/forge-tiny-1.ogg t2=$raw/forge-tiny-2.ogg
  if [ -f "$t1" ] && [ -f "$t2" ]; then cat "$t1" "$t2" "$t1" > "$raw/chain-tiny-3links.ogg"; fi
  if [ -f "$f1" ] && [ -f "$f2" ]; then cat "$f1" "$f2" > "$raw/chain-channels.ogg"; fi
fi
c=$corpus_dir/oggenc
if [ -f "$c/len100_st44.ogg" ] && [ -f "$c/len1_mono44.ogg" ]; then
  cat "$c/len100_st44.ogg" "$c/len2048_st44.ogg" "$c/len300_st44.ogg" > "$raw/chain-short-3links.ogg"
  cat "$c/len300_st44.ogg" "$c/len1_mono44.ogg" > "$raw/chain-format-change.ogg"
fi

run_target() {
  local t=$1 seeds=$work/$t-seeds f max_len=65536
  # The probe sees at most the first 8 KiB fetch; longer engine and plug-in
  # inputs mostly repeat pages and slow every execution down.
  [ "$t" = fuzz_probe ] && max_len=16384
  mkdir -p "$seeds" "$work/$t-corpus"
  for f in "$raw"/*.ogg; do
    [ -e "$f" ] || continue
    case $t in
      fuzz_probe) head -c 8192 "$f" > "$seeds/$(basename "$f")" ;;
      fuzz_engine) { cat "$f"; printf '\001'; } > "$seeds/$(basename "$f")" ;;
      fuzz_plugin) { printf '\001\200\010\040\377\100\020\360\004\002\060\200\000\377\001\002'; cat "$f"; } > "$seeds/$(basename "$f")" ;;
    esac
  done
  [ -d "fuzz/regressions/$t" ] && cp fuzz/regressions/$t/* "$seeds/" 2>/dev/null || true
  "$build/bin/$t" -max_total_time="$secs" -timeout=1 -rss_limit_mb=2048 -max_len=$max_len \
      -dict=fuzz/vorbis.dict -artifact_prefix="$findings/$t-" -print_final_stats=1 \
      "$work/$t-corpus" "$seeds" 2> "$work/$t.log"
}

status=0
targets="fuzz_probe fuzz_engine fuzz_plugin"
if [ -n "${ORV_FUZZ_PARALLEL:-}" ]; then
  declare -A pids
  for t in $targets; do run_target "$t" & pids[$t]=$!; done
  for t in $targets; do
    if ! wait "${pids[$t]}"; then status=1; echo "--- $t: finding"; tail -40 "$work/$t.log"; fi
  done
else
  for t in $targets; do
    echo "--- $t for ${secs}s"
    if ! run_target "$t"; then status=1; tail -40 "$work/$t.log"; fi
  done
fi
for t in $targets; do
  echo "--- $t: $(grep -E '^#[0-9]+.*(DONE|cov:)' "$work/$t.log" | tail -1)"
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$t.log" || true
done
if [ $status = 0 ]; then echo "fuzz smoke: 3 passed, 0 failed"; else echo "fuzz smoke: findings in $findings"; fi
exit $status
