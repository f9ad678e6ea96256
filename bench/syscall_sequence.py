"""Compares the system calls of two strace logs call for call: the names in
order and every argument, with what differs by nature left out of the
comparison and said so here:
- return values (descriptors returned, process IDs, byte counts read);
- addresses (0x...: break ends, structures, the thread pointer);
- the contents of strings and buffers (paths, names, bytes written), whose
  lengths are in the size arguments that are compared;
- what a stat call returns (its structure after the path);
- execve's arguments and environment, and mprotect's length (the size of
  each executable's read-only-after-relocation part).
Descriptors passed as arguments are compared: both programs open and close
in the same order, so they get the same numbers.
Usage: python3 syscall_sequence.py TRACE_A TRACE_B (prints the first
difference, exit status 1, when the sequences differ)."""
import re
import sys

STRING = re.compile(r'"(?:[^"\\]|\\.)*"(?:\.\.\.)?')
ADDRESS = re.compile(r"0x[0-9a-f]+")
STAT_RESULT = re.compile(r"\{(?:st_|stx_)[^{}]*(?:\{[^{}]*\}[^{}]*)*\}")


def calls(path):
    result = []
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        if line.startswith("+++") or line.startswith("---"):
            continue
        match = re.match(r"([a-z0-9_]+)\((.*)\)\s+=\s+.*$", line) or re.match(r"([a-z0-9_]+)\((.*)\)\s+=\s+\?$", line)
        if not match:
            continue
        name, arguments = match.group(1), match.group(2)
        arguments = STRING.sub("S", arguments)
        arguments = STAT_RESULT.sub("{...}", arguments)
        arguments = ADDRESS.sub("A", arguments)
        if name == "execve":
            arguments = "..."
        elif name == "mprotect":
            arguments = re.sub(r"^A, \d+,", "A, N,", arguments)
        result.append(f"{name}({arguments})")
    return result


def main():
    first, second = calls(sys.argv[1]), calls(sys.argv[2])
    for index in range(max(len(first), len(second))):
        a = first[index] if index < len(first) else "(none)"
        b = second[index] if index < len(second) else "(none)"
        if a != b:
            print(f"call {index + 1} differs:\n  {sys.argv[1]}: {a}\n  {sys.argv[2]}: {b}")
            return 1
    print(f"{len(first)} calls, the same in name, order, flags and sizes")
    return 0


sys.exit(main())
