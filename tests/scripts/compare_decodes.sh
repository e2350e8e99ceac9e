#!/usr/bin/env bash
# Decodes every corpus file and every forge profile with two builds' orvel_decode
# and lists the files whose PCM differs: the check that a change to the pump or
# the conversion leaves whole-frame decodes byte for byte as they were.
#   usage: compare_decodes.sh OLD_BIN_DIR NEW_BIN_DIR CORPUS_DIR [orvel_decode options...]
set -euo pipefail
old=$1 new=$2 corpus=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/forge"
"$new/orv_forge_tool" --list | cut -f1 | while read -r p; do
  for seed in 1 2 3; do
    "$new/orv_forge_tool" --seed "$seed" --profile "$p" --out "$work/forge/$p-$seed.ogg" >/dev/null 2>&1 || true
  done
done
mapfile -t files < <(find "$corpus" "$work/forge" -name '*.ogg' | sort)
same=0 differ=0 refused=0
for f in "${files[@]}"; do
  # A stream neither build opens writes no output: "refused" on both sides.
  a=$("$old/orvel_decode" --raw "$@" "$f" "$work/a.pcm" >/dev/null 2>&1 && sha1sum < "$work/a.pcm" || echo refused)
  b=$("$new/orvel_decode" --raw "$@" "$f" "$work/b.pcm" >/dev/null 2>&1 && sha1sum < "$work/b.pcm" || echo refused)
  rm -f "$work/a.pcm" "$work/b.pcm"
  if [ "$a" != "$b" ]; then differ=$((differ + 1)); echo "differs: $f"
  elif [ "$a" = refused ]; then refused=$((refused + 1))
  else same=$((same + 1)); fi
done
echo "compare_decodes: $same identical, $differ different, $refused refused by both"
[ "$differ" = 0 ]
