#!/usr/bin/env bash
# The benchmark in one command: builds what it needs (native, and the win32
# DLL's engine loop when the cross tools are there), encodes the six
# benchmark streams (five from oggenc, one from libavcodec's encoder), and
# prints the decode-loop table against libvorbisfile, libavcodec (16-bit
# through libswresample, and planar float as decoded), stb_vorbis and Tremor,
# the heap table and open latency, instructions per sample frame and from
# open to the first PCM, the win32/native ratio under wine, the inverse MDCT
# alone against libavcodec's, and the stripped code size of the plug-in (both
# targets) against the peers' libraries; redraws bench/decoders.png.
#   bash bench/run.sh            (ORV_BENCH_ROUNDS=15 ORV_BENCH_CPU=2 ORV_BENCH_COUNT=1 ORV_BENCH_WIN32=1)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROUNDS=${ORV_BENCH_ROUNDS:-15}
CPU=${ORV_BENCH_CPU:-2}
OUT=$ROOT/build/bench
mkdir -p "$OUT"
cd "$ROOT"
bash scripts/deps.sh --check

cmake --preset native >/dev/null
cmake --build --preset native --target compare_decoders transform_bench orvelogg >/dev/null
BIN=$ROOT/build/native/bin
bash bench/make_bench_files.sh "$ROOT/build/bench_files"
FILES=(stereo44_q5_60s mono22_q3_60s ch6_48k_q4_20s stereo44_q10_10s stereo44_qm1_10s stereo44_ffmpeg_10s)
PATHS=()
for f in "${FILES[@]}"; do PATHS+=("$ROOT/build/bench_files/$f.ogg"); done

echo "# Decoder comparison on $(lscpu | sed -n 's/^Model name: *//p' | head -n1), one core (cpu $CPU)"
echo
taskset -c "$CPU" "$BIN/compare_decoders" --rounds "$ROUNDS" --csv "$OUT/speed.csv" "${PATHS[@]}" | tee "$OUT/report.md"

# Instructions per sample frame of the decode loop alone. Hardware counters
# are used when the kernel offers them; virtual machines often do not.
if [[ ${ORV_BENCH_COUNT:-1} == 1 ]]; then
    echo
    if perf stat -e instructions true 2>&1 | grep -q 'not supported\|not counted\|Permission'; then
        echo "Instructions per sample frame (valgrind callgrind: perf counters are not available on this machine)"
    else
        echo "Instructions per sample frame (valgrind callgrind, for the decode loop alone)"
    fi
    echo
    DECODERS=(orvelogg vorbisfile avcodec avcodec_fltp stb_vorbis tremor)
    printf '| file |'; printf ' %s |' "${DECODERS[@]}"; printf '\n|---|'; printf -- '---|%.0s' "${DECODERS[@]}"; printf '\n'
    for f in "${FILES[@]}"; do
        printf '| %s.ogg |' "$f"
        for d in "${DECODERS[@]}"; do
            log=$OUT/callgrind.$d.$f
            frames=$(valgrind --tool=callgrind --callgrind-out-file="$log.out" --collect-atstart=no \
                         --toggle-collect=orv_bench_decode_loop "$BIN/compare_decoders" --once "$d" \
                         "$ROOT/build/bench_files/$f.ogg" 2>"$log.err" | sed -n 's/^frames //p')
            ir=$(sed -n 's/^summary: *//p' "$log.out" | head -n1)
            if [[ -n $frames && -n $ir && $frames -gt 0 ]]; then
                awk -v i="$ir" -v n="$frames" 'BEGIN { printf " %.0f |", i / n }'
            else
                printf ' - |'
            fi
        done
        printf '\n'
    done
fi

# Instructions from open to the first 4096 bytes of PCM, the stable figure
# beside the latency table's times.
if [[ ${ORV_BENCH_COUNT:-1} == 1 ]]; then
    echo
    echo "Instructions from open to the first 4096 bytes of PCM (valgrind callgrind)"
    echo
    printf '| file |'; printf ' %s |' "${DECODERS[@]}"; printf '\n|---|'; printf -- '---|%.0s' "${DECODERS[@]}"; printf '\n'
    for f in "${FILES[@]}"; do
        printf '| %s.ogg |' "$f"
        for d in "${DECODERS[@]}"; do
            log=$OUT/callgrind_open.$d.$f
            if valgrind --tool=callgrind --callgrind-out-file="$log.out" --collect-atstart=no \
                   --toggle-collect=orv_bench_open_first "$BIN/compare_decoders" --open-once "$d" \
                   "$ROOT/build/bench_files/$f.ogg" >/dev/null 2>"$log.err"; then
                printf ' %s |' "$(sed -n 's/^summary: *//p' "$log.out" | head -n1)"
            else
                printf ' - |'
            fi
        done
        printf '\n'
    done
fi

# The engine loop of the win32 DLL under wine against the native plug-in.
if [[ ${ORV_BENCH_WIN32:-1} == 1 ]] && command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    cmake --preset win32 >/dev/null
    cmake --build --preset win32 --target compare_decoders orvelogg >/dev/null
    export WINEDEBUG=-all WINEPREFIX=$ROOT/build/win32/wineprefix
    wine_paths=()
    for p in "${PATHS[@]}"; do wine_paths+=("Z:${p//\//\\}"); done
    rounds=$(( ROUNDS < 5 ? ROUNDS : 5 ))
    taskset -c "$CPU" "$BIN/compare_decoders" --engine-only --rounds "$rounds" "${PATHS[@]}" >"$OUT/native_engine.md"
    taskset -c "$CPU" wine "$ROOT/build/win32/bin/compare_decoders.exe" --engine-only --rounds "$rounds" \
        "${wine_paths[@]}" 2>/dev/null | tr -d '\r' >"$OUT/win32_engine.md"
    echo
    echo "The win32 DLL under wine against the native plug-in (decode loop, ms, minimum of $rounds rounds)"
    echo
    echo "| file | native | win32 under wine | win32 / native |"
    echo "|---|---|---|---|"
    join -t'|' <(awk -F'|' '/\.ogg/ && NF > 4 { gsub(/ /, "", $2); gsub(/ /, "", $4); print $2 "|" $4 }' "$OUT/native_engine.md" | head -n "${#FILES[@]}" | sort) \
               <(awk -F'|' '/\.ogg/ && NF > 4 { gsub(/ /, "", $2); gsub(/ /, "", $4); print $2 "|" $4 }' "$OUT/win32_engine.md" | head -n "${#FILES[@]}" | sort) |
        awk -F'|' '{ printf "| %s | %.2f | %.2f | %.2f× |\n", $1, $2, $3, $3 / $2 }'
fi

# The inverse MDCT alone against libavcodec's, every block size.
echo
taskset -c "$CPU" "$BIN/transform_bench" --rounds "$ROUNDS"

# Stripped code size: the plug-in as the presets build it, on both targets,
# against the peers' libraries (stb_vorbis compiled alone, as a shared object).
echo
echo "Stripped code size, bytes"
echo
strip_size() {  # STRIP FILE
    local t
    t=$(mktemp)
    "$1" -o "$t" "$(readlink -f "$2")" && stat -c %s "$t"
    rm -f "$t"
}
lib() { gcc -print-file-name="$1"; }
echo "| decoder | stripped bytes |"
echo "|---|---|"
echo "| orvelogg plug-in, native | $(strip_size strip "$BIN/orvelogg.ysc") |"
if command -v i686-w64-mingw32-strip >/dev/null && [[ -f $ROOT/build/win32/bin/orvelogg.ysc ]]; then
    cmake --build --preset win32 --target orvelogg >/dev/null
    echo "| orvelogg plug-in, win32 DLL | $(strip_size i686-w64-mingw32-strip "$ROOT/build/win32/bin/orvelogg.ysc") |"
fi
echo "| Tremor (libvorbisidec) | $(strip_size strip "$(lib libvorbisidec.so)") |"
stb_dir=$(mktemp -d)
printf '#include <stb/stb_vorbis.h>\n' >"$stb_dir/stb_vorbis_so.c"
gcc -O2 -shared -fPIC -w -o "$stb_dir/stb_vorbis.so" "$stb_dir/stb_vorbis_so.c"
echo "| stb_vorbis | $(strip_size strip "$stb_dir/stb_vorbis.so") |"
rm -rf "$stb_dir"
xiph=0
for l in libvorbis.so libvorbisfile.so libogg.so; do xiph=$((xiph + $(strip_size strip "$(lib "$l")"))); done
echo "| libvorbis + libvorbisfile + libogg | $xiph |"

# The chart: millions of sample frames decoded per second, per file.
if command -v gnuplot >/dev/null; then
    gnuplot <<GP
set terminal pngcairo size 1100,560 font "sans,10"
set output "$ROOT/bench/decoders.png"
set title "Decode loop, million sample frames per second (one core, higher is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key top right
set grid ytics
set yrange [0:*]
set xtics noenhanced
set key noenhanced
plot for [c=2:7] "$OUT/speed.csv" using c:xtic(1) title columnheader(c)
GP
    echo
    echo "Chart: bench/decoders.png"
fi
