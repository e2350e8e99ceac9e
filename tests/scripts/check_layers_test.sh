#!/usr/bin/env bash
# check_layers.sh against planted faults: a copy of the tree passes as it is,
# each planted fault makes it fail and name the culprit, and files of the
# kinds other work adds (a new kernel, a new adapter helper, a new loader
# file) pass without a change to the check.
#   check_layers_test.sh SOURCE_ROOT
set -uo pipefail
root=${1:?usage: check_layers_test.sh SOURCE_ROOT}
check=$root/tests/scripts/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
A=src/sdk/ysc/async
V=$A/vorbis

fresh() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    cp -r "$root/include" "$root/src" "$root/host" "$root/tools" "$root/examples" \
          "$root/tests" "$root/fuzz" "$root/bench" "$work/tree/"
}
fail=0
# expect_fail DESCRIPTION TEXT-THE-REPORT-MUST-HOLD PLANT-COMMAND...
expect_fail() {
    local what=$1 want=$2; shift 2
    fresh
    (cd "$work/tree" && "$@")
    if bash "$check" "$work/tree" >"$work/out" 2>&1; then
        echo "FAIL $what: the check passed"; fail=1
    elif ! grep -qF -- "$want" "$work/out"; then
        echo "FAIL $what: report lacks '$want':"; cat "$work/out"; fail=1
    fi
}
# expect_pass DESCRIPTION PLANT-COMMAND...
expect_pass() {
    local what=$1; shift
    fresh
    (cd "$work/tree" && "$@")
    bash "$check" "$work/tree" >"$work/out" 2>&1 || { echo "FAIL $what: the check refused it:"; cat "$work/out"; fail=1; }
}
append() { printf '%s\n' "$2" >>"$1"; }
write() { mkdir -p "$(dirname "$1")" && printf '%s\n' "$2" >"$1"; }

fresh
bash "$check" "$work/tree" >"$work/out" 2>&1 || { echo "FAIL: the unchanged tree does not pass:"; cat "$work/out"; fail=1; }

# Upward includes between the plug-in's layers, in every spelling.
expect_fail "dsp kernel includes the glue" "$V/dsp/dsp_select.h:" \
    append "$V/dsp/dsp_select.h" '#include "../../minivor.h"'
expect_fail "angle-bracket include of the glue from dsp" "dsp includes the higher layer glue" \
    append "$V/dsp/imdct_kernels.h" '#include <minivor.h>'
expect_fail "spaced directive continued on the next line" "dsp includes the higher layer glue" \
    append "$V/dsp/float_model.h" $'#  include \\\n    "../../minivor.h"'
expect_fail "include_next of the engine from record" "record includes the higher layer engine" \
    append "$V/record/decoder.h" '#include_next "vorbis/engine/engine.h"'
expect_fail "record includes the adapter's host imports" "record includes the higher layer glue" \
    append "$V/record/decoder.cpp" '#include "../../host_imports.h"'
expect_fail "ogg layer includes synthesis through the search path" "ogg includes the higher layer synthesis" \
    append "$V/ogg/ogg_reader.h" '#include "vorbis/synthesis/imdct.h"'
expect_fail "codebook includes the engine's probe" "codebook includes the higher layer engine" \
    append "$V/codebook/codebook.cpp" '#include "../engine/probe.h"'
expect_fail "engine includes the frame" "engine includes the higher layer frame" \
    append "$V/engine/frame_decode.cpp" '#include "../../asyncysc.h"'
expect_fail "boundary includes the plug-in" "boundary includes the higher layer" \
    append include/orvelogg/host_abi.h '#include "asyncysc.h"'
expect_fail "an include the check cannot follow" "an include the check cannot follow" \
    append "$V/dsp/dsp_select.h" '#include ORV_KERNEL_HEADER'
# A file of any extension is followed once something includes it.
expect_fail "upward include inside an included table file" "$V/dsp/twiddles.tbl:1: includes $V/engine/engine.h: dsp includes the higher layer engine" \
    bash -c "printf '#include \"../engine/engine.h\"\n' >$V/dsp/twiddles.tbl && printf '#include \"twiddles.tbl\"\n' >>$V/dsp/table_trig.h"

# Hosts include the boundary and host code only.
expect_fail "host stand-in includes a plug-in file" "the host stand-in includes nothing of the plug-in" \
    append host/orvel32/orvel32.cpp "#include \"../../$A/spin_lock.h\""
expect_fail "plug-in includes the stand-in's control API" "only tests and tools may use" \
    append "$A/minivor.cpp" '#include "orvel32_control.h"'
expect_fail "the loader includes the engine" "the loader is a host" \
    append host/loader/loader.cpp '#include "vorbis/engine/engine.h"'
expect_fail "the loader includes the glue with angle brackets" "the loader is a host" \
    append host/loader/memory_source.h '#include <minivor.h>'
expect_fail "the program includes a record header" "the program is a host" \
    append tools/orvelogg/main.cpp "#include \"../../$V/record/decoder.h\""
expect_fail "the plug-in includes the loader" "the plug-in includes nothing of its hosts" \
    append "$A/asyncysc.cpp" '#include "loader.h"'
expect_fail "an example host includes the loader" "an example host includes only the public boundary" \
    append examples/linux_host.c '#include "../host/loader/loader.h"'

# Declarations that reach a higher layer without an include.
expect_fail "extern declaration of a setup function in the ogg layer" "$V/ogg/ogg_reader.cpp: declares parse_setup_headers" \
    append "$V/ogg/ogg_reader.cpp" 'extern int parse_setup_headers(struct VorbisDecoder *d);'
expect_fail "extern \"C\" block declaring an engine function in dsp" "declares engine_channels" \
    append "$V/dsp/dsp_select.h" $'extern "C" {\nint engine_channels(const struct VorbisDecoder *d);\n}'
expect_fail "extern declaration of the glue's channel table in dsp" "declares channel_order_table" \
    append "$V/dsp/pcm_kernels.h" 'extern const unsigned char channel_order_table[4][6];'
expect_fail "the glue declares the stand-in's control API" "$A/minivor.cpp: declares orvel32_live_blocks" \
    append "$A/minivor.cpp" 'extern "C" int orvel32_live_blocks(void);'
expect_fail "the loader declares the plug-in's stream open" "host/loader/loader.cpp: declares decoder_open" \
    append host/loader/loader.cpp 'struct VorbisDecoder *decoder_open(const unsigned char *, int, void *, unsigned);'
expect_fail "a benchmark declares an engine function instead of including its header" "bench/probe_sizes.cpp: declares engine_max_frame" \
    append bench/probe_sizes.cpp 'int engine_max_frame(const struct VorbisDecoder *d);'

# Units that depend on each other, in one layer or across.
expect_fail "two dsp files that include each other" "files that depend on each other: $V/dsp/planted_a <-> $V/dsp/planted_b" \
    bash -c "printf '#include \"planted_b.h\"\n' >$V/dsp/planted_a.h && printf '#pragma once\n' >$V/dsp/planted_b.h && printf '#include \"planted_a.h\"\n' >$V/dsp/planted_b.cpp"
expect_fail "a header and a source of different units that need each other" "files that depend on each other: $V/record/decoder <-> $V/record/planted" \
    bash -c "printf '#include \"decoder.h\"\n' >$V/record/planted.cpp && printf '#pragma once\n' >$V/record/planted.h && printf '#include \"planted.h\"\n' >>$V/record/decoder.cpp"

# Tests, fuzz targets and benchmarks: checked too.
expect_fail "a test includes a plug-in source file" "tests reach a layer only through its headers" \
    append tests/engine/decoder_record_test.cpp '#include "vorbis/engine/probe.cpp"'
expect_fail "a fuzz target includes a plug-in source file" "fuzz/fuzz_probe.cpp:" \
    append fuzz/fuzz_probe.cpp '#include "vorbis/setup/setup_parse.cpp"'
expect_fail "the plug-in includes test code" "only tests, fuzz targets and benchmarks include test code" \
    append "$V/engine/engine.cpp" '#include "../../../../../../tests/common/engine_feed.h"'

# Files outside the rules, and stale exceptions.
expect_fail "a file in a folder with no layer" "no layer by the rules" \
    bash -c "mkdir -p $V/newstage && echo '// x' >$V/newstage/x.h"
expect_fail "a file in an unknown host folder" "no layer by the rules" \
    bash -c "mkdir -p host/other && echo '// x' >host/other/x.h"
sed 's|^ALLOWED = set()|ALLOWED = {(P + "minivor.cpp", P + "asyncysc.h")}|' "$check" >"$work/check_stale.sh"
sed 's|^ALLOWED_CYCLES = set()|ALLOWED_CYCLES = {frozenset({V + "dsp/a", V + "dsp/b"})}|' "$check" >"$work/check_stale_cycle.sh"
grep -q 'ALLOWED = {(P' "$work/check_stale.sh" || { echo "FAIL: no allow-list to plant an entry in"; fail=1; }
grep -q 'dsp/a' "$work/check_stale_cycle.sh" || { echo "FAIL: no cycle allow-list to plant an entry in"; fail=1; }
real_check=$check
check=$work/check_stale.sh
expect_fail "an allowed upward include that is gone" "no longer occurs" true
check=$work/check_stale_cycle.sh
expect_fail "an allowed cycle that is gone" "remove it from ALLOWED_CYCLES" true
check=$real_check

# What other work adds passes by the rules as they stand.
expect_pass "a new dsp kernel with its own header" \
    bash -c "printf '#pragma once\n#include \"dsp_select.h\"\n' >$V/dsp/trig_kernels.h && printf '#include \"trig_kernels.h\"\n' >>$V/setup/transform_tables.cpp"
expect_pass "a new adapter helper below the glue files" \
    bash -c "printf '#pragma once\n#include \"vorbis/engine/engine.h\"\n' >$A/decoder_block.h && printf '#include \"decoder_block.h\"\n' >$A/decoder_block.cpp && printf '#include \"decoder_block.h\"\n' >>$A/minivor.cpp"
expect_pass "a new loader file used by the program" \
    bash -c "printf '#pragma once\n#include \"orvelogg/host_abi.h\"\n' >host/loader/time_to_byte.h && printf '#include \"time_to_byte.h\"\n' >>tools/orvelogg/main.cpp"

[ $fail = 0 ] && echo "check_layers.sh catches every planted fault"
exit $fail
