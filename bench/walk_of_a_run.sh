#!/usr/bin/env bash
# The walk of one run through the source files: for one recording hook run
# (the second of a session: the directories, the lock and the state exist)
# and one prepare run of the release build, the files of src/ the run
# passes through, its stays (each time the run enters a file of src/ and
# works there, code of the libraries in between not counted) and its
# returns (a stay in a file it had already left: stays less files).
#
# Every instruction the run executes is traced in order with valgrind's
# lackey (--trace-mem=yes; a run is a few hundred thousand instructions, a
# few seconds), and each address is named by its source file through the
# debug information (addr2line -i; the build adds -g, which changes no
# generated code). Two readings:
#   written   the innermost frame of src/ at the instruction: an inlined
#             function counts in the file it is written in (a header too)
#   compiled  the function the instruction belongs to in the binary: code
#             inlined into it counts in the caller's file
# Usage: bash bench/walk_of_a_run.sh [-v]   (-v prints each stay)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
verbose=${1:-}

for tool in valgrind addr2line readelf python3; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "$tool is needed (Debian: apt-get install valgrind binutils python3)" >&2
    exit 1
  }
done
build="$root/build/walk"
BUILD_DIR="$build" bash "$root/scripts/build.sh" -DTOLVANE_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS=-g -DCMAKE_C_FLAGS=-g
bridge="$build/tolvane-bridge"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-walk.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project"
export HOME="$work/home" TOLVANE_EVENT_DIR="$work/base/events"
mkdir -p "$HOME"

payload='{"session_id":"5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05","hook_event_name":"UserPromptSubmit","turn_id":"turn-1","cwd":"/home/dev/project"}'
"$bridge" hook codex <<<"$payload"
trace() {
  local name=$1
  shift
  valgrind --tool=lackey --trace-mem=yes --log-file="$work/$name.log" "$@"
}
trace hook "$bridge" hook codex <<<"$payload"
trace prepare "$bridge" prepare codex --project "$work/project" --tool-path /usr/bin/true >/dev/null
[[ -n $(ls -A "$TOLVANE_EVENT_DIR") ]] || {
  echo "the hook run recorded nothing" >&2
  exit 1
}

python3 - "$bridge" "$root/src" "$verbose" "$work/hook.log" "$work/prepare.log" <<'PY'
import bisect
import os
import re
import subprocess
import sys

binary, src, verbose, logs = sys.argv[1], os.path.realpath(sys.argv[2]), sys.argv[3] == "-v", sys.argv[4:]
header = subprocess.run(["readelf", "-h", binary], capture_output=True, text=True, check=True).stdout
entry = int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", header).group(1), 16)
pie = re.search(r"Type:\s+DYN", header) is not None
# The executable's own code: its LOAD segments that execute (flags with E).
segments = subprocess.run(["readelf", "-lW", binary], capture_output=True, text=True, check=True).stdout
code = [(int(m.group(1), 16), int(m.group(1), 16) + int(m.group(2), 16))
        for m in re.finditer(r"^\s*LOAD\s+\S+\s+(0x[0-9a-f]+)\s+\S+\s+\S+\s+(0x[0-9a-f]+)\s+([RWE ]+?)\s+0x",
                             segments, re.M) if "E" in m.group(3)]


def instructions(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("I  "):
                yield int(line[3:line.index(",")], 16)


def load_base(log):
    # valgrind puts a position-independent executable at 0x108000 on amd64;
    # the entry point's instruction confirms it.
    for base in ((0x108000, 0x4000000) if pie else (0,)):
        if any(address == base + entry for address in instructions(log)):
            return base
    raise SystemExit(f"{log}: the executable's entry point was not traced; where was it loaded?")


def name_addresses(offsets):
    """{offset: (written, compiled)}: the src/ files of the innermost frame and of the outermost."""
    offsets = sorted(offsets)
    out = subprocess.run(["addr2line", "-i", "-a", "-e", binary], input="".join(f"{o:x}\n" for o in offsets),
                         capture_output=True, text=True, check=True).stdout
    names, frames, current = {}, [], None

    def close():
        if current is not None:
            inside = [os.path.relpath(f, src) for f in frames if f.startswith(src + "/")]
            outermost = frames[-1] if frames else ""
            names[current] = (inside[0] if inside else None,
                              os.path.relpath(outermost, src) if outermost.startswith(src + "/") else None)

    for line in out.splitlines():
        if line.startswith("0x"):
            close()
            current, frames = int(line, 16), []
        else:
            path = os.path.realpath(line.rsplit(":", 1)[0]) if not line.startswith("??") else ""
            frames.append(path)
    close()
    return names


def stays(files):
    walk = []
    for file in files:
        if file is not None and (not walk or walk[-1] != file):
            walk.append(file)
    return walk


# The functions of the binary: their first instructions, for the entries,
# and the seam's POSIX implementation, whose thin calls are the system's
# for this count (a reader of the road sees fs.openat as openat), whatever
# file holds it.
symbols = subprocess.run(["readelf", "-sW", binary], capture_output=True, text=True, check=True).stdout
functions = sorted((int(m.group(1), 16), int(m.group(2)), m.group(3))
                   for m in re.finditer(r"^\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+FUNC\s+\S+\s+\S+\s+\S+\s+(\S+)",
                                        symbols, re.M))
starts = {start for start, _, _ in functions}
seam = [(start, start + size) for start, size, name in functions if "PosixFileSystem" in name]


def in_seam(offset):
    at = bisect.bisect_right(seam, (offset, float("inf"))) - 1
    return at >= 0 and seam[at][0] <= offset < seam[at][1]


for log in logs:
    run = os.path.basename(log).removesuffix(".log")
    base = load_base(log)
    offsets = [a - base for a in instructions(log) if any(low <= a - base < high for low, high in code)]
    offsets = [o for o in offsets if not in_seam(o)]
    names = name_addresses(set(offsets))
    print(f"== {run} run: {len(offsets)} instructions of the executable traced, the seam's implementation left out")
    readings = (("entries", 1, [o for o in offsets if o in starts]), ("compiled", 1, offsets), ("written", 0, offsets))
    for reading, index, trail in readings:
        walk = stays(names.get(o, (None, None))[index] for o in trail)
        files = sorted(set(walk))
        entered = {f: walk.count(f) for f in files}
        most = sorted(entered.items(), key=lambda item: (-item[1], item[0]))[:5]
        print(f"  {reading:8} {len(walk)} stays in {len(files)} files, {len(walk) - len(files)} returns; "
              "most entered: " + ", ".join(f"{f} {n}" for f, n in most))
        if verbose:
            print("    " + " > ".join(walk))
PY
