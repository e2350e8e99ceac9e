#!/usr/bin/env bash
# Installs the project from a fresh build without tests (so GoogleTest is not
# needed) into a scratch prefix, then checks what an outside user gets: the
# files, run paths relative to each binary only, the program finding its
# plug-in, an out-of-tree CMake project through find_package(orvelogg) and a
# pkg-config build, both loading the installed plug-in.
#   install_test.sh SOURCE_DIR WORK_DIR SAMPLE.ogg
set -uo pipefail
src=$1 work=$2 sample=$3
fail=0
bad() { echo "FAIL $*"; fail=1; }
mkdir -p "$work"
build=$work/build prefix=$work/prefix
rm -rf "$prefix" "$work/consumer" "$work/pc"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF -DORV_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/nonexistent >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
grep -qi "gtest" "$build/CMakeCache.txt" && bad "a build without tests still looks for GoogleTest"
cmake --build "$build" -j 8 >"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; exit 1; }
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
libdir=$(grep -o '^CMAKE_INSTALL_LIBDIR:PATH=.*' "$build/CMakeCache.txt" | cut -d= -f2)
for f in bin/orvelogg "$libdir/liborvel32.so" "$libdir/orvelogg/orvelogg.ysc" "$libdir/liborvelogg_loader.a" \
         include/orvelogg/host_abi.h include/orvelogg/properties.h include/orvelogg/error_texts.h \
         include/orvelogg/loader.h "$libdir/cmake/orvelogg/orveloggConfig.cmake" \
         "$libdir/pkgconfig/orvelogg.pc"; do
  [ -e "$prefix/$f" ] || bad "not installed: $f"
done
for f in bin/orvelogg "$libdir/orvelogg/orvelogg.ysc"; do
  rp=$(readelf -d "$prefix/$f" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
  [ -n "$rp" ] || bad "$f has no run path"
  IFS=: read -ra parts <<<"$rp"
  for p in "${parts[@]}"; do
    case $p in '$ORIGIN'|'$ORIGIN/'*) ;; *) bad "$f run path entry $p is not relative to the binary" ;; esac
  done
done
# Moved after installing: everything still finds everything.
mv "$prefix" "$prefix.moved" && mv "$prefix.moved" "$prefix"
"$prefix/bin/orvelogg" --version >"$work/version.txt" 2>&1 || bad "installed program: $(cat "$work/version.txt")"
grep -q "plug-in $prefix/bin/../$libdir/orvelogg/orvelogg.ysc: ORVEL Ogg Vorbis Audio Decoder 3.04" "$work/version.txt" ||
  bad "installed program does not find the installed plug-in: $(cat "$work/version.txt")"
"$prefix/bin/orvelogg" check "$sample" >/dev/null || bad "installed program cannot check $sample"

want=$("$prefix/bin/orvelogg" info --json "$sample" | python3 -c \
  "import json,sys; j=json.load(sys.stdin); print('ORVEL Ogg Vorbis Audio Decoder 304', j['channels'], j['sample_rate'])")
cmake -S "$src/tests/install/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/consumer.log" 2>&1 && cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { bad "out-of-tree CMake project"; tail -20 "$work/consumer.log"; }
got=$("$work/consumer/consumer" "$sample" 2>&1)
[ "$got" = "$want" ] || bad "find_package consumer printed '$got', want '$want'"

mkdir -p "$work/pc"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
plugin=$(pkg-config --variable=plugin orvelogg)
[ -f "$plugin" ] || bad "pkg-config plugin variable $plugin"
# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/pc/consumer" "$src/tests/install/consumer/consumer.cpp" $(pkg-config --cflags --libs orvelogg) ||
  bad "pkg-config build"
got=$("$work/pc/consumer" "$sample" "$plugin" 2>&1)
[ "$got" = "$want" ] || bad "pkg-config consumer printed '$got', want '$want'"
[ $fail = 0 ] && echo "install ok: $(cd "$prefix" && find . -type f | wc -l) files under the prefix"
exit $fail
