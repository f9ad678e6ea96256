"""The folders of src/ include each other in one direction,

    cli -> hook, prepare -> storage -> records -> base

and no include runs back up that order: a file includes its own folder or
one below it (a floor may be skipped), hook and prepare never include each
other, and every quoted include names a file of src/. Inside a folder the
units (a header with its source of the same name) include each other without
a loop, so that each folder can be read from its lowest unit up.

First a fixture shows that the check sees each fault: a temporary copy of
src/ with one upward include, one include between hook and prepare, one loop
inside a folder and one include of a file that does not exist must each fail
it, naming the file and the include. Then the tree itself is checked.

Usage: check_includes.py SOURCE_DIR"""
import os
import re
import shutil
import sys
import tempfile

# The floor of each folder: a file may include its own folder or a lower floor.
# hook and prepare share one floor, so neither includes the other.
FLOORS = {"base": 0, "records": 1, "storage": 2, "hook": 3, "prepare": 3, "cli": 4}

# Loops inside a folder that are known and being taken apart, each as the set of
# its units; a stale entry fails. None today.
KNOWN_LOOPS = []

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_includes(src):
    """{file relative to src: [(line, included name)]} for every .h and .cc."""
    found = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cc")):
                continue
            with open(os.path.join(path, name), encoding="utf-8") as f:
                text = f.read()
            found[f"{folder}/{name}"] = [
                (text.count("\n", 0, m.start()) + 1, m.group(1)) for m in INCLUDE.finditer(text)
            ]
    return found


def unit(file):
    return os.path.splitext(file)[0]


def loops(edges):
    """The strongly connected components of more than one unit (Tarjan), each
    with one cycle through it, in a fixed order."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for next_node in sorted(edges.get(node, ())):
            if next_node not in index:
                visit(next_node)
                low[node] = min(low[node], low[next_node])
            elif next_node in on_stack:
                low[node] = min(low[node], index[next_node])
        if low[node] == index[node]:
            component = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.add(member)
                if member == node:
                    break
            if len(component) > 1:
                result.append(component)

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return [(component, cycle_in(component, edges)) for component in sorted(result, key=sorted)]


def cycle_in(component, edges):
    """One cycle through the first unit of a component, by a breadth-first search
    inside it, so that the shortest way back is the one printed."""
    start = min(component)
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for next_node in sorted(edges.get(node, ())):
            if next_node == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if next_node in component and next_node not in previous:
                previous[next_node] = node
                queue.append(next_node)
    raise AssertionError(f"no cycle through {start}")


def check(src, known_loops, notes=None):
    """The faults of the tree under src, as lines; none when it keeps the rules.
    The known loops found are added to notes."""
    faults = []
    includes = read_includes(src)
    if not includes:
        return [f"no source files under {src}: the search itself is broken"]
    edges = {}
    for file, lines in includes.items():
        folder = file.split("/")[0]
        if folder not in FLOORS:
            faults.append(f"{file}: folder {folder}/ has no floor in the include order")
            continue
        for line, name in lines:
            where = f"{file}:{line}: #include \"{name}\""
            target = name.split("/")[0] if "/" in name else None
            if name not in includes or target not in FLOORS:
                faults.append(f"{where} names no file of src/")
                continue
            if target == folder:
                if unit(name) != unit(file):
                    edges.setdefault(unit(file), set()).add(unit(name))
            elif FLOORS[target] == FLOORS[folder]:
                faults.append(f"{where}: {folder}/ and {target}/ never include each other")
            elif FLOORS[target] > FLOORS[folder]:
                faults.append(f"{where} runs up from {folder}/ to {target}/")
    seen = []
    for component, cycle in loops(edges):
        if component in known_loops:
            seen.append(component)
            if notes is not None:
                notes.append(f"known loop, being removed: {' -> '.join(cycle)}")
            continue
        faults.append(f"include loop inside {cycle[0].split('/')[0]}/: {' -> '.join(cycle)}")
    for component in known_loops:
        if component not in seen:
            faults.append(f"the known loop of {', '.join(sorted(component))} is gone: remove it from KNOWN_LOOPS")
    return faults


def append_line(path, line):
    with open(path, "a", encoding="utf-8") as f:
        f.write(f"\n{line}\n")


def fixture(src):
    """Each fault added to a copy of the tree is found and named."""
    cases = [
        ("records/text.cc", '#include "storage/paths.h"', 'records/text.cc:', "runs up from records/ to storage/"),
        ("hook/run_hook.cc", '#include "prepare/shell_quoting.h"', "hook/run_hook.cc:",
         "hook/ and prepare/ never include each other"),
        ("records/uuid_text.cc", '#include "records/random_source.h"', "include loop inside records/",
         "records/random_source -> records/uuid_text -> records/random_source"),
        ("base/result.h", '#include "base/missing.h"', "base/result.h:", "names no file of src/"),
    ]
    with tempfile.TemporaryDirectory(prefix="tolvane-includes.") as work:
        for file, line, *expected in cases:
            copy = os.path.join(work, "src")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(src, copy)
            baseline = check(copy, KNOWN_LOOPS)
            append_line(os.path.join(copy, file), line)
            added = [fault for fault in check(copy, KNOWN_LOOPS) if fault not in baseline]
            if not any(all(part in fault for part in expected) for fault in added):
                return f"the fixture's {line} in {file} was not found as {expected}: found {added}"
    return None


def main():
    src = os.path.join(os.path.abspath(sys.argv[1]), "src")
    trouble = fixture(src)
    if trouble:
        print(f"FAIL: {trouble}", file=sys.stderr)
        return 1
    notes = []
    faults = check(src, KNOWN_LOOPS, notes)
    for note in notes:
        print(note)
    if faults:
        for fault in faults:
            print(f"  {fault}", file=sys.stderr)
        print(f"FAIL: {len(faults)} fault(s) in the includes of src/", file=sys.stderr)
        return 1
    files = read_includes(src)
    print(f"includes: {sum(len(lines) for lines in files.values())} in {len(files)} files, downward and loop-free")
    return 0


if __name__ == "__main__":
    sys.exit(main())
