#!/usr/bin/env bash
# PCM fingerprints of a build: decodes the conformance corpus, freshly forged
# streams of every forge profile and the plug-in samples through the built
# plug-in with `orvelogg decode` (orvel_decode in older trees), under each request pattern of the native/win32
# cross-check, and writes one line per decode. Two such files from two
# commits (or from the native and the win32 build) are then compared; a
# change that must keep every output bit shows no difference.
#
#   pcm_hashes.sh hash BUILD_DIR OUT_FILE
#   pcm_hashes.sh compare BEFORE_FILE AFTER_FILE
#
# hash: BUILD_DIR is a native or win32 build tree (bin/orvelogg or
# bin/orvelogg.exe, the latter run under wine with the tree's wine prefix;
# trees from before the program have bin/orvel_decode instead). Inputs are found in BUILD_DIR/corpus, BUILD_DIR/plugin_samples and
# via BUILD_DIR/bin/orv_forge_tool; a win32 tree has neither corpus nor forge
# tool, so ORV_NATIVE_BUILD_DIR (default: the sibling build/native) lends its
# own. ORV_JOBS decodes in parallel (default 4).
# Line format (tab-separated, sorted):
#   name  pattern  input-sha256  exit-code  pcm-sha256  properties-sha256
# The properties are the tool's printed stream summary without the paths
# (orvelogg's and orvel_decode's summaries differ: across that change only
# the PCM and exit columns compare).
set -euo pipefail

usage() {
    sed -n '9,10p' "$0" | sed 's/^# */usage: /' >&2
    exit 2
}

patterns=("--chunk 65536" "--chunk 1000 --fetch-max 7" "--chunk 4 --fetch-max 1024")

sha() { sha256sum "$1" | cut -d' ' -f1; }

# One decode into $work/out.pcm with its summary in $work/out.txt.
run_tool() {
    local tool=$1 file=$2 pattern=$3 work=$4
    # shellcheck disable=SC2086
    case $tool in
        *orvelogg*) ${RUNNER:-} "$tool" decode --raw -f $pattern "$file" -o "$work/out.pcm" 2>&1 >/dev/null |
                        sed -n 's/^orvelogg decode: wrote .* (/(/p' >"$work/out.txt"
                    return "${PIPESTATUS[0]}" ;;
        *) ${RUNNER:-} "$tool" --raw $pattern "$file" "$work/out.pcm" >"$work/out.txt" 2>/dev/null ;;
    esac
}

# Runs one decode and prints its line. Arguments: TOOL NAME FILE PATTERN.
decode_one() {
    local tool=$1 name=$2 file=$3 pattern=$4 work rc pcm props
    work=$(mktemp -d)
    if [[ $tool == *.exe ]]; then
        # Wine's own failures (exit codes outside decode's 0 and 2 to 8) are retried.
        for try in 1 2 3; do
            rc=0
            RUNNER=wine run_tool "$tool" "$file" "$pattern" "$work" || rc=$?
            case $rc in 0|2|3|4|5|6|7|8) break ;; esac
            echo "pcm_hashes.sh: wine exit $rc on $name ($pattern), try $try" >&2
        done
    else
        rc=0
        run_tool "$tool" "$file" "$pattern" "$work" || rc=$?
    fi
    [[ -f $work/out.pcm ]] || : >"$work/out.pcm"
    pcm=$(sha "$work/out.pcm")
    # Wine writes CR LF; the summary is compared by content.
    props=$(grep -v '^input:' "$work/out.txt" | tr -d '\r' | sha256sum | cut -d' ' -f1)
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$pattern" "$(sha "$file")" "$rc" "$pcm" "$props"
    rm -rf "$work"
}

hash_build() {
    local build=$1 out=$2 tool native forge corpus samples inputs=() names=() jobs=${ORV_JOBS:-4}
    build=$(cd "$build" && pwd)
    if [[ -x $build/bin/orvelogg || -x $build/bin/orvel_decode ]]; then
        tool=$build/bin/orvelogg
        [[ -x $tool ]] || tool=$build/bin/orvel_decode
        native=$build
    elif [[ -f $build/bin/orvelogg.exe || -f $build/bin/orvel_decode.exe ]]; then
        tool=$build/bin/orvelogg.exe
        [[ -f $tool ]] || tool=$build/bin/orvel_decode.exe
        native=${ORV_NATIVE_BUILD_DIR:-$(dirname "$build")/native}
        command -v wine >/dev/null || { echo "pcm_hashes.sh: wine not found" >&2; exit 1; }
        export WINEDEBUG=-all WINEPREFIX=$build/wineprefix WINEDLLOVERRIDES=mscoree,mshtml=
        [[ -d $WINEPREFIX ]] || wineboot -i >/dev/null 2>&1
    else
        echo "pcm_hashes.sh: no orvelogg (or orvel_decode) in $build/bin" >&2
        exit 1
    fi
    corpus=$native/corpus
    forge=${ORV_FORGE_TOOL:-$native/bin/orv_forge_tool}
    samples=$build/plugin_samples
    [[ -d $samples ]] || samples=$native/plugin_samples
    [[ -f $corpus/manifest.txt ]] || { echo "pcm_hashes.sh: no corpus in $corpus (build the orv_corpus target)" >&2; exit 1; }
    [[ -x $forge ]] || { echo "pcm_hashes.sh: no forge tool at $forge" >&2; exit 1; }
    [[ -d $samples ]] || { echo "pcm_hashes.sh: no plug-in samples in $samples (run ctest -R plugin_samples)" >&2; exit 1; }

    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    local rel kind profile seed f
    while IFS=$'\t' read -r rel kind _; do
        inputs+=("$corpus/$rel") names+=("corpus/$rel")
    done <"$corpus/manifest.txt"
    for f in "$samples"/*.ogg; do inputs+=("$f") names+=("samples/$(basename "$f")"); done
    # Seeds beyond the corpus's own: other variants of each profile.
    mkdir -p "$tmp/forge"
    while IFS=$'\t' read -r profile _; do
        for seed in 1 2 3 4; do
            f=$tmp/forge/${profile}_s$seed.ogg
            "$forge" --seed "$seed" --profile "$profile" --out "$f" >/dev/null
            inputs+=("$f") names+=("forge/${profile}_s$seed")
        done
    done < <("$forge" --list)

    local i p
    : >"$tmp/jobs"
    for i in "${!inputs[@]}"; do
        for p in "${patterns[@]}"; do
            printf '%s\0%s\0%s\0%s\0' "$tool" "${names[$i]}" "${inputs[$i]}" "$p" >>"$tmp/jobs"
        done
    done
    export -f decode_one run_tool sha
    xargs -0 -n 4 -P "$jobs" bash -c 'decode_one "$@"' _ <"$tmp/jobs" >"$tmp/lines"
    LC_ALL=C sort "$tmp/lines" >"$out"
    echo "$(wc -l <"$out") decodes of ${#inputs[@]} streams hashed into $out"
}

compare() {
    local a=$1 b=$2
    [[ -f $a && -f $b ]] || usage
    # Keyed by name and pattern: a differing input is told apart from a
    # differing output, and a stream present on one side only is named.
    awk -F'\t' '
        NR == FNR { key = $1 "\t" $2; before[key] = $0; in_sha[key] = $3; out[key] = $4 "\t" $5 "\t" $6; next }
        {
            key = $1 "\t" $2; seen[key] = 1; n++
            if (!(key in before)) { printf "only in after: %s (%s)\n", $1, $2; bad = 1; next }
            if (in_sha[key] != $3) { printf "input differs: %s (%s)\n", $1, $2; bad = 1; next }
            split(out[key], o, "\t")
            if (o[1] != $4) { printf "exit %s -> %s: %s (%s)\n", o[1], $4, $1, $2; bad = 1 }
            else if (o[2] != $5) { printf "PCM differs: %s (%s)\n", $1, $2; bad = 1 }
            else if (o[3] != $6) { printf "properties differ: %s (%s)\n", $1, $2; bad = 1 }
        }
        END {
            for (k in before) if (!(k in seen)) { split(k, kk, "\t"); printf "only in before: %s (%s)\n", kk[1], kk[2]; bad = 1 }
            printf "%d decodes compared: %s\n", n, bad ? "DIFFERENCES" : "identical"
            exit bad
        }' "$a" "$b"
}

case ${1:-} in
    hash) [[ $# -eq 3 ]] || usage; hash_build "$2" "$3" ;;
    compare) [[ $# -eq 3 ]] || usage; compare "$2" "$3" ;;
    *) usage ;;
esac
