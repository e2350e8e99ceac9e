#!/usr/bin/env bash
# Include direction: every quoted #include in the plug-in, the host stand-in,
# the loader and the tools must point to the same layer or a lower one.
#   check_layers.sh [SOURCE_ROOT]      (default: this checkout)
# Layers, bottom first:
#   boundary (include/orvelogg) < dsp < record < ogg < codebook < setup
#   < synthesis < engine < glue < frame < loader < tools
# The host stand-in (host/orvel32) may include only the boundary and itself;
# the example hosts (examples/) only the boundary.
# The table below maps the files onto those layers: in the engine one folder
# per layer. Upward includes still accepted are listed in ALLOWED; an entry
# that no longer occurs fails the check too, so the list only ever shrinks.
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
[[ -d $root/src ]] || { echo "check_layers.sh: no src/ in $root" >&2; exit 2; }
command -v python3 >/dev/null || { echo "check_layers.sh: python3 not found" >&2; exit 2; }

python3 - "$root" <<'EOF'
import os, re, sys, fnmatch

root = sys.argv[1]
P = "src/sdk/ysc/async/"
V = P + "vorbis/"

ORDER = ["boundary", "dsp", "record", "ogg", "codebook", "setup", "synthesis", "engine",
         "glue", "frame", "loader", "tools"]
RANK = {name: i for i, name in enumerate(ORDER)}

# File -> layer, first match wins. Every scanned file must match one line.
LAYERS = [
    ("include/orvelogg/*", "boundary"),
    (V + "dsp/*", "dsp"),
    (V + "record/*", "record"),
    (V + "ogg/*", "ogg"),
    (V + "codebook/*", "codebook"),
    (V + "setup/*", "setup"),
    (V + "synthesis/*", "synthesis"),
    (V + "engine/*", "engine"),
    (P + "minivor.*", "glue"),
    (P + "chain_link.*", "glue"),
    (P + "decoder_block.*", "glue"),
    (P + "pcm_convert.*", "glue"),
    (P + "stream_records.h", "glue"),
    (P + "host_imports.h", "glue"),
    (P + "asyncysc*", "frame"),
    (P + "stream_properties.cpp", "frame"),
    (P + "spin_lock.h", "frame"),
    (P + "win32/*", "frame"),
    ("host/orvel32/*", "host"),
    ("host/loader/*", "loader"),
    ("tools/*", "tools"),
    ("examples/*", "example"),
]

# Upward includes still accepted, each with why it is there.
ALLOWED = set()

SCAN = ["include", "src", "host", "tools", "examples"]
SEARCH = ["include", P[:-1], "host/loader", "host/orvel32"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

def layer_of(rel):
    for pattern, layer in LAYERS:
        if fnmatch.fnmatch(rel, pattern):
            return layer
    return None

def resolve(rel_from, target):
    here = os.path.dirname(rel_from)
    for base in [here] + SEARCH:
        cand = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, cand)):
            return cand
    return None

problems, seen_allowed = [], set()
for top in SCAN:
    for d, _, files in os.walk(os.path.join(root, top)):
        for f in sorted(files):
            if not f.endswith((".h", ".hpp", ".c", ".cpp")):
                continue
            rel = os.path.relpath(os.path.join(d, f), root)
            layer = layer_of(rel)
            if layer is None:
                problems.append(f"{rel}: no layer in the table of check_layers.sh")
                continue
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as fh:
                for n, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    dep = resolve(rel, m.group(1))
                    if dep is None:
                        continue  # a generated or outside header: not ours to order
                    dep_layer = layer_of(dep)
                    where = f"{rel}:{n}: includes {dep}"
                    if dep_layer is None:
                        problems.append(f"{where}, which has no layer in the table")
                    elif layer == "host":
                        if dep_layer not in ("boundary", "host"):
                            problems.append(f"{where}: the host stand-in includes nothing of the plug-in")
                    elif layer == "example":
                        if dep_layer != "boundary":
                            problems.append(f"{where}: an example host includes only the public boundary")
                    elif dep_layer == "host":
                        if layer != "tools":
                            problems.append(f"{where}: only tests and tools may use the host stand-in's control API")
                    elif RANK[dep_layer] > RANK[layer]:
                        if (rel, dep) in ALLOWED:
                            seen_allowed.add((rel, dep))
                        else:
                            problems.append(f"{where}: {layer} includes the higher layer {dep_layer}")

for rel, dep in sorted(ALLOWED - seen_allowed):
    problems.append(f"allowed upward include {rel} -> {dep} no longer occurs: remove it from ALLOWED")

for p in problems:
    print("FAIL " + p)
if problems:
    sys.exit(1)
print(f"include direction ok ({len(seen_allowed)} allowed upward includes left)")
EOF
