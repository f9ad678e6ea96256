"""The code a run executes, as input sections for GNU ld, in the order the
runs first executed it: read from the linker's map of the executable
(-Wl,-Map) and from native traces of runs (native_trace.c, one address a
line). Each section is written as an input section description of a linker
script (ARCHIVE:MEMBER(SECTION), or OBJECT(SECTION)), which the build's
linker script places first in .text (CMakeLists.txt, "code order").

A run on another processor executes other variants of some functions; each
traced section brings its variants along, placed after all the traced code
(so that this processor's run stays dense and another's finds its variants
in a few windows next to it):
- the C library's string functions, one member per vector unit
  (memmove-evex-unaligned-erms.o beside memmove-avx-unaligned-erms.o, in
  sections such as .text.evex and .text.avx): every member whose name is
  the same once the vector-unit words are taken out;
- simdjson's kernels (haswell, icelake, westmere, fallback): the same
  function in each other kernel's namespace.

Usage: python3 order.py check MAP ORDER (every listed section is in MAP)
       python3 order.py make MAP TRACE... > ORDER"""
import bisect
import re
import sys

VARIANT_WORDS = {"sse2", "ssse3", "sse4", "sse4_1", "sse4_2", "avx", "avx2", "evex", "evex256", "evex512",
                 "avx512", "avx512f", "avx512bw", "avx512vl", "erms", "rtm", "vzeroupper", "fma", "fma4",
                 "x86_64", "v2", "v3", "v4"}
KERNELS = ["haswell", "icelake", "westmere", "fallback"]


def sections(map_path):
    """(start, size, file, section) of every input section placed in .text."""
    lines = open(map_path, encoding="utf-8", errors="replace").read().split("\n")
    result = []
    inside = False
    pending = None
    for line in lines:
        if line.startswith(".text "):
            inside = True
            continue
        if inside and line and not line.startswith(" "):
            break
        if not inside:
            continue
        full = re.match(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if full:
            result.append((int(full.group(2), 16), int(full.group(3), 16), full.group(4).strip(), full.group(1)))
            pending = None
            continue
        alone = re.match(r"^ (\.\S+)$", line)
        if alone:
            pending = alone.group(1)
            continue
        rest = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        if rest and pending:
            result.append((int(rest.group(1), 16), int(rest.group(2), 16), rest.group(3).strip(), pending))
            pending = None
    return sorted(result)


def description(file, section):
    member = re.match(r"^(.*/)?([^/(]+\.a)\((.+)\)$", file)
    if member:
        return f"*{member.group(2)}:{member.group(3)}({section})"
    return f"*{file.rsplit('/', 1)[-1]}({section})"


def variant_key(file):
    member = re.match(r"^(?:.*/)?libc\.a\((.+)\.o\)$", file)
    if not member:
        return None
    words = re.split(r"[-_]", member.group(1))
    kept = [w for w in words if w not in VARIANT_WORDS]
    return None if kept == words else "-".join(kept)


def kernel_siblings(section):
    for kernel in KERNELS:
        token = f"{len(kernel)}{kernel}"
        if token in section:
            return [section.replace(token, f"{len(other)}{other}") for other in KERNELS if other != kernel]
    return []


def make(map_path, traces):
    placed = sections(map_path)
    starts = [s[0] for s in placed]
    by_key = {}
    by_section = {}
    for start, size, file, section in placed:
        key = variant_key(file)
        if key:
            by_key.setdefault(key, []).append((file, section))
        by_section.setdefault(section, []).append((file, section))
    order = []
    variants = []
    listed = set()

    def add(file, section, to=order):
        entry = description(file, section)
        if entry not in listed:
            listed.add(entry)
            to.append(entry)

    for trace in traces:
        for line in open(trace):
            address = int(line, 16)
            index = bisect.bisect_right(starts, address) - 1
            if index < 0:
                continue
            start, size, file, section = placed[index]
            if address >= start + size:
                continue
            entry = description(file, section)
            if entry in variants:
                variants.remove(entry)
                listed.discard(entry)
            if entry in listed:
                continue
            add(file, section)
            key = variant_key(file)
            for sibling in by_key.get(key, []) if key else []:
                add(*sibling, to=variants)
            for other in kernel_siblings(section):
                for sibling in by_section.get(other, []):
                    add(*sibling, to=variants)
    return order + variants


def check(map_path, order_path):
    present = {description(file, section) for _, _, file, section in sections(map_path)}
    listed = [line.strip() for line in open(order_path) if line.strip() and not line.startswith("/*")]
    missing = [entry for entry in listed if entry not in present]
    if not listed:
        print(f"{order_path} lists no section")
        return 1
    if missing:
        print(f"{len(missing)} of the {len(listed)} sections of {order_path} are not in the executable; "
              "regenerate the list with: bash bench/layout/make_order.sh")
        for entry in missing[:20]:
            print("  " + entry)
        return 1
    print(f"all {len(listed)} sections of {order_path} are in the executable")
    return 0


if sys.argv[1] == "make":
    print("/* Generated by bench/layout/make_order.sh: the code a run executes, in the order first executed. */")
    for entry in make(sys.argv[2], sys.argv[3:]):
        print(entry)
elif sys.argv[1] == "check":
    sys.exit(check(sys.argv[2], sys.argv[3]))
