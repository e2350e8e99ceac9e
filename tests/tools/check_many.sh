#!/usr/bin/env bash
# orvelogg check over a directory of a few thousand forged streams (the
# conformance forge, every profile in turn): each verdict must be one a valid
# stream can get, and the summary must count them all. Prints files per
# second, one job and eight, header-level. Then the shared-setup-page
# layouts made from them: a fix is offered exactly where it verifies.
#   check_many.sh ORVELOGG FORGE_TOOL WORK_DIR [COUNT]
set -uo pipefail
tool=$1 forge=$2 work=$3 count=${4:-3000}
dir=$work/forged
stamp="$count $(md5sum <"$forge" | cut -d' ' -f1)"
if [ "$(cat "$dir/stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  mapfile -t profiles < <("$forge" --list | awk '{print $1}')
  for ((i = 0; i < count; i++)); do
    p=${profiles[$((i % ${#profiles[@]}))]}
    "$forge" --seed $((i + 1)) --profile "$p" --out "$dir/$(printf '%05d' "$i")_$p.ogg" >/dev/null ||
      { echo "forge failed on seed $((i + 1)) profile $p"; exit 1; }
  done
  echo "$stamp" >"$dir/stamp"
fi
fail=0
for jobs in 1 8; do
  "$tool" check --json --jobs $jobs "$dir" >"$work/many.json"
  python3 - "$work/many.json" "$count" "$jobs" <<'PY' || fail=1
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
s = lines[-1]["summary"]
n = int(sys.argv[2])
if s["files"] != n or len(lines) != n + 1:
    print("FAIL: %d files checked, %d expected" % (s["files"], n)); sys.exit(1)
# Forged streams are valid: the only refusals are the plug-in's 8192-byte rule.
allowed = {"headers-too-long", "setup-too-large"}
for j in lines[:-1]:
    kinds = {p["kind"] for p in j["problems"]}
    if not kinds <= allowed:
        print("FAIL", j["path"], j["problems"]); sys.exit(1)
print("check, %s job(s): %d files in %.2f s, %.0f files/s (%d OK, %d refused by the 8192-byte rule)"
      % (sys.argv[3], s["files"], s["seconds"], s["files_per_second"], s["ok"], s["not_ok"]))
PY
done

# Every shared-setup-page layout made from forged streams of each profile:
# check offers the page split exactly where check --fix then writes a copy
# that verifies (exit 0), and otherwise --fix writes nothing (exit 8).
surgery=$(dirname "$0")/ogg_surgery.py
lay=$work/layouts
rm -rf "$lay"
mkdir -p "$lay"
offered=0 declined=0
for f in $(ls "$dir"/*.ogg | head -150); do
  "$tool" check "$f" >/dev/null 2>&1 || continue
  for m in "setup-takes 1" "setup-takes 2" "share-setup"; do
    o=$lay/$(basename "$f" .ogg)_${m// /_}.ogg
    # shellcheck disable=SC2086
    python3 "$surgery" $m "$f" "$o" 2>/dev/null || continue
    verdict=$("$tool" check "$o")
    "$tool" check -f --fix "$lay/fixed.ogg" "$o" >/dev/null 2>&1; rc=$?
    if grep -q "splits the page (lossless)" <<<"$verdict"; then
      offered=$((offered + 1)); want=0
    else
      declined=$((declined + 1)); want=8
    fi
    [ $rc = $want ] || { echo "FAIL $o: check says '$verdict', --fix exits $rc"; fail=1; }
  done
done
echo "shared setup pages: $offered fixes offered and verified, $declined declined"
[ $offered -gt 100 ] || { echo "FAIL: too few layouts offered a fix"; fail=1; }
exit $fail
