#!/usr/bin/env bash
# Checks the plug-in's export and import tables: exactly one export (DUX_Main,
# or _DUX_Main@20 on win32) and the three ZOR_ imports from the host library.
set -euo pipefail
target=$1
file=$2
fail() { echo "FAIL: $*"; exit 1; }
if [ "$target" = win32 ]; then
  dump=$(i686-w64-mingw32-objdump -p "$file")
  exports=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^[ \t]*\[/{print $NF} f&&/^$/{f=0}')
  [ "$exports" = "_DUX_Main@20" ] || fail "exports are: $exports"
  imports=$(printf '%s\n' "$dump" | awk '/DLL Name: orvel32.dll/{f=1;next} /DLL Name:/{f=0} f&&/ZOR_/{print $NF}' | sort)
  for s in ZOR_MMX_available ZOR_mem_alloc_lock_info ZOR_mem_free_lock; do
    grep -qx "$s" <<<"$imports" || fail "missing import $s from orvel32.dll (have: $imports)"
  done
  dlls=$(printf '%s\n' "$dump" | awk '/DLL Name:/{print tolower($3)}' | sort -u | tr '\n' ' ')
  for d in $dlls; do
    case $d in orvel32.dll|kernel32.dll|msvcrt.dll|user32.dll|api-ms-win-*) ;; *) fail "unexpected DLL dependency $d";; esac
  done
else
  exports=$(nm -D --defined-only "$file" | awk '$2 ~ /[TDBRW]/ {print $3}' | sort)
  [ "$exports" = "DUX_Main" ] || fail "exports are: $exports"
  needed=$(readelf -d "$file" | awk '/NEEDED/{print $NF}')
  grep -q '\[liborvel32.so\]' <<<"$needed" || fail "liborvel32.so not needed: $needed"
  undef=$(nm -D --undefined-only "$file" | awk '{print $2}')
  for s in ZOR_MMX_available ZOR_mem_alloc_lock_info ZOR_mem_free_lock; do
    grep -qx "$s" <<<"$undef" || fail "missing import $s"
  done
fi
echo "exports and imports ok"
