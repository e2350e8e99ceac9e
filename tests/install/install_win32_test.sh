#!/usr/bin/env bash
# The win32 build installed to a scratch prefix: program, plug-in and
# orvel32.dll side by side in bin/, and the installed program, run under
# wine, finds and uses the installed plug-in.
#   install_win32_test.sh BUILD_DIR WORK_DIR SAMPLE.ogg
set -uo pipefail
build=$1 work=$2 sample=$3
prefix=$work/prefix
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
fail=0
for f in bin/orvelogg.exe bin/orvelogg.ysc bin/orvel32.dll include/orvelogg/host_abi.h include/orvelogg/loader.h \
         lib/liborvelogg_loader.a lib/cmake/orvelogg/orveloggConfig.cmake lib/pkgconfig/orvelogg.pc; do
  [ -e "$prefix/$f" ] || { echo "FAIL not installed: $f"; fail=1; }
done
for try in 1 2 3; do  # wine itself fails to start now and then under load
  (cd "$prefix/bin" && wine ./orvelogg.exe check "$sample") >"$work.out" 2>&1; rc=$?
  [ $rc = 0 ] && break
done
[ $rc = 0 ] && grep -q ": OK" "$work.out" || { echo "FAIL installed program: exit $rc: $(cat "$work.out")"; fail=1; }
(cd "$prefix/bin" && wine ./orvelogg.exe --version) 2>&1 | grep -q "bin/orvelogg.ysc: ORVEL Ogg Vorbis Audio Decoder" ||
  { echo "FAIL installed program does not use the installed plug-in"; fail=1; }
[ $fail = 0 ] && echo "win32 install ok"
exit $fail
