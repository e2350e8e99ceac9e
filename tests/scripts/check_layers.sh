#!/usr/bin/env bash
# Include direction and file dependencies, by rules over folders:
#   check_layers.sh [SOURCE_ROOT]      (default: this checkout)
# Layers of the plug-in, bottom first:
#   boundary (include/) < dsp < record < ogg < codebook < setup < synthesis
#   < engine (one folder each under vorbis/) < glue < frame
# The adapter's own folder is glue, except its frame files (asyncysc*,
# stream_properties*, spin_lock*, win32/). A plug-in file includes only its
# own layer and lower ones. The hosts include no plug-in file: the stand-in
# (host/orvel32) only the boundary and itself, the loader (host/loader) the
# boundary and itself, the program (tools/) the boundary, the loader, the
# stand-in and itself, the example hosts only the boundary. Tests, fuzz
# targets and benchmarks reach any layer, but only through its headers, and
# nothing else includes them.
# Every include form counts (quoted, angle brackets, include_next, import,
# continued lines): whatever names a file of the tree is followed, whatever
# its extension, and a file it reaches is checked in turn. A declaration at
# file scope of a function or variable that only a higher layer (for a host
# or a test: the plug-in) defines breaks the direction as an include would.
# Files with the same name stem in one folder (x.h, x.cpp) are one unit, and
# no two units may depend on each other, in one layer or across layers.
# Exceptions still accepted are listed in ALLOWED and ALLOWED_CYCLES; an entry
# that no longer occurs fails the check too, so the lists only ever shrink.
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
[[ -d $root/src ]] || { echo "check_layers.sh: no src/ in $root" >&2; exit 2; }
command -v python3 >/dev/null || { echo "check_layers.sh: python3 not found" >&2; exit 2; }

python3 - "$root" <<'EOF'
import os, re, sys, fnmatch

root = sys.argv[1]
P = "src/sdk/ysc/async/"
V = P + "vorbis/"

PLUGIN = ["boundary", "dsp", "record", "ogg", "codebook", "setup", "synthesis", "engine", "glue", "frame"]
RANK = {name: i for i, name in enumerate(PLUGIN)}
ENGINE_FOLDERS = set(PLUGIN[1:8])
FRAME_NAMES = ["asyncysc*", "stream_properties*", "spin_lock*"]
HOSTS = {  # what each host folder may include
    "host": {"boundary", "host"},
    "loader": {"boundary", "loader"},
    "tools": {"boundary", "loader", "host", "tools"},
    "example": {"boundary"},
}
HOST_TEXT = {
    "host": "the host stand-in includes nothing of the plug-in",
    "loader": "the loader is a host: it includes only the boundary and the loader",
    "tools": "the program is a host: it includes only the boundary, the loader and the host stand-in",
    "example": "an example host includes only the public boundary",
}

# Upward includes still accepted, (file, included file), each with why.
ALLOWED = set()
# Units that still depend on each other, each with why.
ALLOWED_CYCLES = set()

SCAN = ["include", "src", "host", "tools", "examples", "tests", "fuzz", "bench"]
SOURCE_EXT = (".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".inc", ".inl", ".ipp", ".tcc")
HEADER_EXT = (".h", ".hh", ".hpp", ".hxx")
# Where an include may be found, after the including file's own folder: the
# folders a file of this kind is built with first, then every other one, so
# that a name a host or a lower layer should not reach is still resolved.
ALL_SEARCH = ["include", P[:-1], "host/loader", "host/orvel32", "tests/common", "tests", "tools/orvelogg", "bench"]
OWN_SEARCH = {
    "host": ["include"], "loader": ["include"], "example": ["include"],
    "tools": ["include", "host/loader", "host/orvel32"],
    "test": ["include", P[:-1], "host/loader", "host/orvel32", "tests/common", "tests"],
}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*(?:include_next|include|import)\b[ \t]*(.*)$', re.M)
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "defined", "alignof", "decltype",
            "static_assert", "operator", "new", "delete", "throw", "alignas", "__attribute__", "noexcept"}

def layer_of(rel):
    if rel.startswith("include/"):
        return "boundary"
    if rel.startswith(V):
        stage = rel[len(V):].split("/")[0]
        return stage if stage in ENGINE_FOLDERS and "/" in rel[len(V):] else None
    if rel.startswith(P + "win32/"):
        return "frame"
    if rel.startswith(P) and "/" not in rel[len(P):]:
        name = rel[len(P):]
        return "frame" if any(fnmatch.fnmatch(name, f) for f in FRAME_NAMES) else "glue"
    for top, layer in (("host/orvel32/", "host"), ("host/loader/", "loader"), ("tools/", "tools"),
                       ("examples/", "example"), ("tests/", "test"), ("fuzz/", "test"), ("bench/", "test")):
        if rel.startswith(top):
            return layer
    return None

def read(rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as fh:
        return fh.read().replace("\\\r\n", "").replace("\\\n", "")

LEXEMES = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|"(?:\\.|[^"\\\n])*"?|\'(?:\\.|[^\'\\\n])*\'?', re.S)

def strip(text, strings):
    """Comments (and with strings, string and char literals) blanked, lines kept."""
    def blank(m):
        t = m.group()
        if t[0] == '"' and not strings:
            return t  # kept: include names are strings
        if t[0] in "\"'":
            return t[0] + " " * max(len(t) - 2, 0) + (t[-1] if len(t) > 1 else "")
        return "".join(ch if ch == "\n" else " " for ch in t)
    return LEXEMES.sub(blank, text)

def resolve(rel_from, layer, target):
    here = os.path.dirname(rel_from)
    order = [here] + OWN_SEARCH.get(layer, ["include", P[:-1]]) + ALL_SEARCH
    for base in order:
        cand = os.path.normpath(os.path.join(base, target))
        if not cand.startswith("..") and os.path.isfile(os.path.join(root, cand)):
            return cand
    return None

def file_scope(code):
    """The code at file scope: namespace and extern "C" bodies count as file scope."""
    out, stack, i = [], [], 0
    for m in re.finditer(r"[{}]", code):
        if not stack or stack[-1]:
            out.append(code[i:m.start()])
        if m.group() == "{":
            head = code[max(0, m.start() - 200):m.start()]
            transparent = re.search(r'(\bnamespace\b[\w\s:]*|\bextern\s*"[^"]*"\s*)$', head) is not None
            if not stack or stack[-1]:
                out.append(" ")
            stack.append(transparent and (not stack or stack[-1]))
        else:
            if stack:
                stack.pop()
            out.append(";")
        i = m.end()
    if not stack or stack[-1]:
        out.append(code[i:])
    return "".join(out)

DEFINITION = re.compile(r"\b([A-Za-z_]\w*)\s*\((?:[^;{}()]|\([^;{}()]*\))*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->[^;{]*)?\{")
DECLARATION = re.compile(r"(?:^|(?<=[;}{]))\s*((?:extern\s+(?:\"[^\"]*\"\s+)?)?(?:[\w:<>,*&\s]+?))\b([A-Za-z_]\w*)\s*\((?:[^;{}()]|\([^;{}()]*\))*\)[^;{}()=]*;")
EXTERN_VAR = re.compile(r"\bextern\s+(?:\"[^\"]*\"\s+)?[\w:<>,*&\s]+?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*;")
VAR_DEFINITION = re.compile(r"\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*=")

# Every file the build reads: the sources, and whatever they include.
files, queue = {}, []
def add(rel):
    if rel not in files:
        files[rel] = None
        queue.append(rel)
for top in SCAN:
    for d, dirs, names in os.walk(os.path.join(root, top)):
        dirs.sort()
        for f in sorted(names):
            if f.endswith(SOURCE_EXT):
                add(os.path.relpath(os.path.join(d, f), root))

problems, seen_allowed, seen_cycles = [], set(), set()
edges = {}  # rel -> [(dep, line)]
while queue:
    rel = queue.pop(0)
    layer = layer_of(rel)
    if layer is None:
        problems.append(f"{rel}: no layer by the rules of check_layers.sh")
    text = strip(read(rel), strings=False)
    files[rel] = text
    deps = []
    for m in INCLUDE.finditer(text):
        n = text.count("\n", 0, m.start()) + 1
        arg = m.group(1).strip()
        name = re.match(r'"([^"]+)"|<([^>]+)>', arg)
        if not name:
            problems.append(f"{rel}:{n}: an include the check cannot follow ({arg or 'empty'})")
            continue
        target = name.group(1) or name.group(2)
        dep = resolve(rel, layer, target)
        if dep is None:
            continue  # a system or generated header: not ours to order
        deps.append((dep, n))
        add(dep)
    edges[rel] = deps

def unit(rel):
    d, f = os.path.split(rel)
    return os.path.join(d, f.split(".")[0])

def host_of(layer):
    return layer in HOSTS

for rel, deps in edges.items():
    layer = layer_of(rel)
    if layer is None:
        continue
    for dep, n in deps:
        dep_layer = layer_of(dep)
        where = f"{rel}:{n}: includes {dep}"
        if dep_layer is None:
            problems.append(f"{where}, which has no layer")
        elif layer == "test":
            if dep_layer != "test" and not dep.endswith(HEADER_EXT):
                problems.append(f"{where}: tests reach a layer only through its headers")
        elif dep_layer == "test":
            problems.append(f"{where}: only tests, fuzz targets and benchmarks include test code")
        elif host_of(layer):
            if dep_layer not in HOSTS[layer]:
                problems.append(f"{where}: {HOST_TEXT[layer]}")
        elif dep_layer == "host":
            problems.append(f"{where}: only tests and tools may use the host stand-in's control API")
        elif host_of(dep_layer):
            problems.append(f"{where}: the plug-in includes nothing of its hosts")
        elif RANK[dep_layer] > RANK[layer]:
            if (rel, dep) in ALLOWED:
                seen_allowed.add((rel, dep))
            else:
                problems.append(f"{where}: {layer} includes the higher layer {dep_layer}")

# Declarations that reach past the includes: a function or variable declared
# at file scope whose every definition lies where the declaring file may not reach.
defined = {}  # name -> set of layers defining it
declared_in_boundary = set()
declared_in_host_headers = set()  # the stand-in's control API
scopes = {}
for rel, text in files.items():
    code = strip(text, strings=True)
    code = re.sub(r"^[ \t]*#.*$", "", code, flags=re.M)
    scope = file_scope(code)
    scopes[rel] = scope
    layer = layer_of(rel)
    for m in DEFINITION.finditer(code):
        if m.group(1) not in KEYWORDS:
            defined.setdefault(m.group(1), set()).add(layer)
    for m in VAR_DEFINITION.finditer(scope):
        defined.setdefault(m.group(1), set()).add(layer)
    if layer == "host" and rel.endswith(HEADER_EXT):
        declared_in_host_headers.update(m.group(2) for m in DECLARATION.finditer(scope))
    if layer == "boundary":
        declared_in_boundary.update(m.group(2) for m in DECLARATION.finditer(scope))
        declared_in_boundary.update(m.group(1) for m in EXTERN_VAR.finditer(scope))

def may_reach(layer, other):
    if other is None or other == layer:
        return True
    if layer == "test":
        return other == "test"  # the rest only through its headers
    if other == "test":
        return False
    if host_of(layer):
        return other in HOSTS[layer]
    if host_of(other):
        return False
    return RANK[other] <= RANK[layer]

for rel, scope in scopes.items():
    layer = layer_of(rel)
    if layer is None:
        continue
    names = [(m.group(2), m.start(2)) for m in DECLARATION.finditer(scope) if m.group(2) not in KEYWORDS]
    names += [(m.group(1), m.start(1)) for m in EXTERN_VAR.finditer(scope)]
    for name, at in names:
        homes = defined.get(name)
        if not homes or name in declared_in_boundary:
            continue  # defined outside the tree, or part of the boundary
        if any(may_reach(layer, h) for h in homes):
            continue
        if layer in RANK and "host" in homes and homes <= {"host", "test"} and name not in declared_in_host_headers:
            continue  # an import from the host library, which the plug-in declares itself
        problems.append(f"{rel}: declares {name}, which only {', '.join(sorted(str(h) for h in homes))} defines: "
                        f"reach it through its header")

# Units that depend on each other (strongly connected components).
graph = {}
for rel, deps in edges.items():
    graph.setdefault(unit(rel), set())
    for dep, _ in deps:
        if unit(dep) != unit(rel):
            graph[unit(rel)].add(unit(dep))
index, low, onstack, stack, comps, counter = {}, {}, set(), [], [], [0]
sys.setrecursionlimit(10000)
def visit(v):
    index[v] = low[v] = counter[0]; counter[0] += 1
    stack.append(v); onstack.add(v)
    for w in sorted(graph.get(v, ())):
        if w not in index:
            visit(w); low[v] = min(low[v], low[w])
        elif w in onstack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        comp = set()
        while True:
            w = stack.pop(); onstack.discard(w); comp.add(w)
            if w == v:
                break
        if len(comp) > 1:
            comps.append(comp)
for v in sorted(graph):
    if v not in index:
        visit(v)
for comp in comps:
    key = frozenset(comp)
    if key in ALLOWED_CYCLES:
        seen_cycles.add(key)
        continue
    problems.append("files that depend on each other: " + " <-> ".join(sorted(comp)))

for rel, dep in sorted(ALLOWED - seen_allowed):
    problems.append(f"allowed upward include {rel} -> {dep} no longer occurs: remove it from ALLOWED")
for key in sorted(ALLOWED_CYCLES - seen_cycles, key=sorted):
    problems.append("allowed cycle " + " <-> ".join(sorted(key)) + " no longer occurs: remove it from ALLOWED_CYCLES")

for p in problems:
    print("FAIL " + p)
if problems:
    sys.exit(1)
print(f"include direction ok: {len(files)} files ({len(seen_allowed)} allowed upward includes, "
      f"{len(seen_cycles)} allowed cycles left)")
EOF
