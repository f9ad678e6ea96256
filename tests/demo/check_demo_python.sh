#!/usr/bin/env bash
# The demo on a machine whose python3 is too old for it, as a Mac's own
# python3 (3.9) is: a python3 first on PATH that says it is 3.9 and has no
# tomllib (the real interpreter underneath, so that it fails the way an old
# one fails). The demo must find a newer Python itself, say which, run
# every Python helper with it and record both agents' sessions; the old
# one may only be asked its version. With nothing newer on PATH, the
# search says what to install and fails.
# Usage: check_demo_python.sh SOURCE_DIR PYTHON
set -euo pipefail
root=$(cd "$1" && pwd)
# Its absolute path: the stand-in below comes first on PATH.
real_python=$(command -v "$2") || { echo "FAIL: no Python $2" >&2; exit 1; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-demo-python.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/old/site"
cat >"$work/old/site/sitecustomize.py" <<'PY'
import sys


class NoTomllib:
    """Python 3.9 has no tomllib."""

    @staticmethod
    def find_spec(name, path=None, target=None):
        if name == "tomllib":
            raise ModuleNotFoundError("No module named 'tomllib'", name=name)
        return None


sys.meta_path.insert(0, NoTomllib)
sys.version_info = (3, 9, 6, "final", 0)
sys.version = "3.9.6 (a stand-in for an old python3)"
PY
cat >"$work/old/python3" <<SH
#!/bin/sh
printf '%s\n' "\$*" >>'$work/old/calls'
PYTHONPATH='$work/old/site' exec '$real_python' "\$@"
SH
chmod 0755 "$work/old/python3"
# The stand-in is what it claims to be: the agent fails under it.
if "$work/old/python3" "$root/scripts/stand_in_agent.py" 2>"$work/agent.err"; then
  fail "the stand-in for an old python3 runs the stand-in agent"
fi
grep -q "needs Python 3.11 or later" "$work/agent.err" || fail "the agent's message under an old Python: $(<"$work/agent.err")"
: >"$work/old/calls"

status=0
PATH="$work/old:$PATH" TOLVANE_EVENT_DIR="$work/events" bash "$root/scripts/demo.sh" >"$work/demo.out" 2>&1 || status=$?
((status == 0)) || { cat "$work/demo.out" >&2; fail "the demo ended with status $status"; }
used=$(sed -n 's/^python: //p' "$work/demo.out")
[[ -n $used && $used != "$work/old/"* ]] || fail "the demo did not name a Python of its own: '$used'"
for tool in codex claude-code; do
  grep -qE "^[0-9T:.-]+Z +$tool +[0-9a-f-]{36} +disconnected " "$work/demo.out" ||
    { cat "$work/demo.out" >&2; fail "no session of $tool was recorded"; }
done
while IFS= read -r call; do
  [[ $call == "-c import sys; sys.exit(0 if sys.version_info >= (3, 11) else 1)" ]] ||
    fail "the old python3 was used for more than its version: $call"
done <"$work/old/calls"
[[ -s $work/old/calls ]] || fail "the old python3, first on PATH, was never asked its version"

# Nothing newer: the search fails and says so.
status=0
message=$(PATH="$work/old" "$BASH" -c 'source "$1" && find_python' find "$root/scripts/find-python.sh" 2>&1) || status=$?
((status == 1)) || fail "with only an old python3 the search ended with status $status: $message"
[[ $message == *"no Python of at least 3.11"* && $message == *"brew install python@3.12"* ]] ||
  fail "with only an old python3 the search says: $message"
echo "demo: found $used past an old python3 first on PATH; both sessions recorded"
