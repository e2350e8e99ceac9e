#!/usr/bin/env bash
# Decodes the same streams with the same request pattern through the win32
# plug-in (under wine) and the native one, and requires byte-identical PCM
# and the same exit status.
#   cross_check.sh WIN32_TOOL NATIVE_TOOL SAMPLES_DIR CORPUS_DIR WORK_DIR
# Exits 77 (skipped) when there is no native build to compare with.
set -uo pipefail
win_tool=$1 native_tool=$2 samples=$3 corpus=$4 work=$5
if [ ! -x "$native_tool" ]; then
  echo "no native orvelogg at $native_tool: build the native preset first"
  exit 77
fi
mkdir -p "$work"
inputs=("$samples"/*.ogg)
if [ -f "$corpus/manifest.txt" ]; then
  while IFS=$'\t' read -r rel kind _; do
    case $kind in valid|forged|chained|damaged) inputs+=("$corpus/$rel") ;; esac
  done <"$corpus/manifest.txt"
fi
fail=0 n=0
for in in "${inputs[@]}"; do
  for pattern in "--chunk 65536" "--chunk 1000 --fetch-max 7" "--chunk 4 --fetch-max 1024"; do
    # decode exits 0 or 2 to 8 (1 is check's alone); anything else is wine
    # itself failing to run it (seen now and then under load): run it again.
    for try in 1 2 3; do
      # shellcheck disable=SC2086
      wine "$win_tool" decode --raw -f -q $pattern "$in" -o "$work/w.pcm" >/dev/null 2>"$work/w.err"; wrc=$?
      case $wrc in 0|2|3|4|5|6|7|8) break ;; esac
      echo "wine exit $wrc on $in ($pattern), try $try: $(head -c 300 "$work/w.err")"
    done
    # shellcheck disable=SC2086
    "$native_tool" decode --raw -f -q $pattern "$in" -o "$work/n.pcm" >/dev/null 2>&1; nrc=$?
    n=$((n + 1))
    if [ "$wrc" != "$nrc" ]; then
      echo "FAIL $in ($pattern): exit $wrc under wine, $nrc natively"; fail=1; continue
    fi
    if [ "$nrc" = 0 ] && ! cmp -s "$work/w.pcm" "$work/n.pcm"; then
      echo "FAIL $in ($pattern): PCM differs ($(cmp "$work/w.pcm" "$work/n.pcm" 2>&1 | head -1))"; fail=1
    fi
  done
done
echo "$n decodes compared"
exit $fail
