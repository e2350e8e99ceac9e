#!/usr/bin/env bash
# Short libFuzzer runs of every target (ORV_FUZZ_SECONDS each, default 60),
# seeded from the conformance corpus. Findings land in build/fuzz/findings/;
# turn each into a file under fuzz/regressions/<target>/ once fixed.
# Long runs: ORV_FUZZ_SECONDS=1800 bash fuzz/smoke.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
secs=${ORV_FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target fuzz_probe fuzz_engine fuzz_plugin
work=build/fuzz/work
mkdir -p "$work" build/fuzz/findings
corpus_dir=build/native/corpus
status=0
for t in fuzz_probe fuzz_engine fuzz_plugin; do
  seeds=$work/$t-seeds
  mkdir -p "$seeds"
  if [ -d "$corpus_dir" ]; then
    find "$corpus_dir" -name '*.ogg' -size -200k | head -60 | while read -r f; do
      case $t in
        fuzz_probe) head -c 8192 "$f" > "$seeds/$(basename "$f")" ;;
        fuzz_engine) { cat "$f"; printf '\001'; } > "$seeds/$(basename "$f")" ;;
        fuzz_plugin) { printf '\001\200\010\040\377\100\020\360\004\002\060\200\000\377\001\002'; cat "$f"; } > "$seeds/$(basename "$f")" ;;
      esac
    done
  fi
  [ -d "fuzz/regressions/$t" ] && cp -n fuzz/regressions/$t/* "$seeds/" 2>/dev/null || true
  echo "--- $t for ${secs}s"
  if ! build/fuzz/bin/$t -max_total_time="$secs" -timeout=1 -rss_limit_mb=2048 -max_len=262144 \
      -dict=fuzz/vorbis.dict -artifact_prefix=build/fuzz/findings/$t- -print_final_stats=1 \
      "$work/$t-corpus" "$seeds" 2> "$work/$t.log"; then
    status=1
    tail -40 "$work/$t.log"
  fi
  mkdir -p "$work/$t-corpus"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|cov:' "$work/$t.log" | tail -4 || true
done
if [ $status = 0 ]; then echo "fuzz smoke: 3 passed, 0 failed"; else echo "fuzz smoke: findings in build/fuzz/findings"; fi
exit $status
