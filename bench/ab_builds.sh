#!/usr/bin/env bash
# Two builds of compare_decoders against each other, for a change that must
# hold speed: runs them by turns on one core (engine loop only), keeps the
# minimum per file of the decode loop and of open -> first 4096 bytes, and
# prints the after/before ratios. Figures only.
#   bash bench/ab_builds.sh BEFORE_BIN AFTER_BIN FILE.ogg...
#   (ORV_AB_ROUNDS=10 ORV_BENCH_CPU=2; a .exe runs under wine with WINEPREFIX set)
set -euo pipefail
[[ $# -ge 3 ]] || { sed -n '6,7p' "$0" | sed 's/^# *//' >&2; exit 2; }
before=$1 after=$2
shift 2
ROUNDS=${ORV_AB_ROUNDS:-10}
CPU=${ORV_BENCH_CPU:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
    local bin=$1 out=$2
    shift 2
    local args=()
    if [[ $bin == *.exe ]]; then
        for p in "$@"; do args+=("Z:${p//\//\\}"); done
        WINEDEBUG=-all taskset -c "$CPU" wine "$bin" --engine-only --rounds 3 "${args[@]}" 2>/dev/null | tr -d '\r' >>"$out"
    else
        taskset -c "$CPU" "$bin" --engine-only --rounds 3 "$@" >>"$out"
    fi
}

for ((r = 0; r < ROUNDS; ++r)); do
    run "$before" "$work/before" "$@"
    run "$after" "$work/after" "$@"
done

# Rows "| file | frames | ms |" of the first table and "| file | ms |" of the last.
minima() {
    awk -F'|' '
        /^Decode loop/ { t = "loop" } /^Open to the first/ { t = "open" } /^Heap/ { t = "" }
        t == "loop" && /\.ogg/ && NF == 5 { gsub(/ /, "", $2); v = $4 + 0; if (!(($2) in L) || v < L[$2]) L[$2] = v }
        t == "open" && /\.ogg/ && NF == 4 { gsub(/ /, "", $2); v = $3 + 0; if (!(($2) in O) || v < O[$2]) O[$2] = v }
        END { for (f in L) print f, L[f], O[f] }' "$1" | sort
}
echo "| file | loop before ms | loop after ms | after / before | open before ms | open after ms | after / before |"
echo "|---|---|---|---|---|---|---|"
join <(minima "$work/before") <(minima "$work/after") |
    awk '{ printf "| %s | %.2f | %.2f | %.3f | %.3f | %.3f | %.3f |\n", $1, $2, $4, $4 / $2, $3, $5, $5 / $3 }'
