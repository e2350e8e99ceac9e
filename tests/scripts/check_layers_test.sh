#!/usr/bin/env bash
# check_layers.sh against planted faults: a copy of the tree passes as it is,
# and each planted upward include, stand-in include, unmapped file or stale
# allow-list entry makes it fail and name the culprit.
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
    cp -r "$root/include" "$root/src" "$root/host" "$root/tools" "$root/examples" "$work/tree/"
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
append() { printf '%s\n' "$2" >>"$1"; }
drop_line() { grep -vxF -- "$2" "$1" >"$1.new" && mv "$1.new" "$1"; }

fresh
bash "$check" "$work/tree" >"$work/out" 2>&1 || { echo "FAIL: the unchanged tree does not pass:"; cat "$work/out"; fail=1; }

expect_fail "dsp kernel includes the glue" "$V/dsp/dsp_select.h:" \
    append "$V/dsp/dsp_select.h" '#include "../../minivor.h"'
expect_fail "record includes the adapter's host imports" "record includes the higher layer glue" \
    append "$V/transport/decoder.cpp" '#include "../../host_imports.h"'
expect_fail "ogg layer includes synthesis through the search path" "ogg includes the higher layer synthesis" \
    append "$V/transport/ogg_reader.h" '#include "vorbis/synthesis/imdct.h"'
expect_fail "codebook includes the engine's probe" "codebook includes the higher layer engine" \
    append "$V/setup/codebook.cpp" '#include "../transport/probe.h"'
expect_fail "engine includes the frame" "engine includes the higher layer frame" \
    append "$V/transport/frame_decode.cpp" '#include "../../asyncysc.h"'
expect_fail "boundary includes the plug-in" "boundary includes the higher layer" \
    append include/orvelogg/host_abi.h '#include "asyncysc.h"'
expect_fail "host stand-in includes a plug-in file" "the host stand-in includes nothing of the plug-in" \
    append host/orvel32/orvel32.cpp "#include \"../../$A/spin_lock.h\""
expect_fail "plug-in includes the stand-in's control API" "only tests and tools may use" \
    append "$A/minivor.cpp" '#include "orvel32_control.h"'
expect_fail "an example host includes the loader" "an example host includes only the public boundary" \
    append examples/linux_host.c '#include "../host/loader/loader.h"'
expect_fail "a file outside the layer table" "no layer in the table" \
    bash -c "mkdir -p $V/newstage && echo '// x' >$V/newstage/x.h"
expect_fail "an allowed upward include that is gone" "no longer occurs" \
    drop_line "$A/minivor.cpp" '#include "asyncysc.h"'

[ $fail = 0 ] && echo "check_layers.sh catches every planted fault"
exit $fail
