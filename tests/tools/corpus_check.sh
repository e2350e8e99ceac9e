#!/usr/bin/env bash
# orvelogg check over the conformance corpus: encoder and forged streams are
# OK or refused only by the 8192-byte header rule, and decode to exactly
# their last granule position (chains through every link, when the links'
# parameters match); damaged copies get a verdict, never a crash.
#   corpus_check.sh ORVELOGG CORPUS_DIR WORK_DIR
set -uo pipefail
tool=$1 corpus=$2 work=$3
mkdir -p "$work"
[ -f "$corpus/manifest.txt" ] || { echo "no corpus in $corpus"; exit 1; }
"$tool" check --decode --json --jobs 8 "$corpus" >"$work/corpus.json" 2>"$work/err"
rc=$?
[ $rc = 0 ] || [ $rc = 1 ] || { echo "FAIL: exit $rc: $(head -c 500 "$work/err")"; exit 1; }
python3 - "$work/corpus.json" "$corpus" <<'PY'
import json, os, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
by_path = {os.path.relpath(j["path"], sys.argv[2]): j for j in lines[:-1]}
manifest = [l.rstrip("\n").split("\t") for l in open(os.path.join(sys.argv[2], "manifest.txt"))]
fail = 0
header_rule = {"headers-too-long", "setup-too-large"}
for rel, kind, desc in manifest:
    j = by_path.get(rel)
    if j is None:
        print("FAIL %s: not checked" % rel); fail = 1; continue
    kinds = {p["kind"] for p in j["problems"]}
    if kind == "damaged":
        if not j["ok"] and not all(p["message"] and p["fix"] for p in j["problems"]):
            print("FAIL %s: a verdict without words" % rel); fail = 1
        continue
    if j["links"] > 1 and not any("chained, %d links" % j["links"] in n for n in j["notes"]) \
            and "chained-change" not in kinds:
        print("FAIL %s: links not reported: %s" % (rel, j)); fail = 1
    if kind == "chained" and ("change" in desc.split(":")[0]) != ("chained-change" in kinds):
        print("FAIL %s (%s): the format change is %sreported" % (rel, desc, "not " if "change" in desc else "wrongly ")); fail = 1
    if "chained-change" in kinds:
        continue
    if j["ok"]:
        if j.get("decoded_frames") != j["expected_frames"]:
            print("FAIL %s: decoded %s of %s frames" % (rel, j.get("decoded_frames"), j["expected_frames"])); fail = 1
    elif not kinds <= header_rule:
        print("FAIL %s (%s): %s" % (rel, kind, j["problems"])); fail = 1
s = lines[-1]["summary"]
print("corpus: %d files, %d OK, problems %s" % (s["files"], s["ok"], s["problems"]))
sys.exit(fail)
PY
