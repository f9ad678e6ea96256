#!/usr/bin/env bash
# Counts the system calls of one recording hook run (the second run of a
# session: the directories, the lock file and the state file exist) with
# strace, per call and in all, process start included, and the same for the
# floor (floor.c), whose sequence is then compared with the bridge's call for
# call (syscall_sequence.py; exit status 1 where they part). With a git
# revision as argument, the same is counted for a build of that revision, for
# a before-and-after table.
# Usage: bash bench/syscalls.sh [REVISION]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
revision=${1:-}

command -v strace >/dev/null 2>&1 || {
  echo "strace is needed: apt-get install strace" >&2
  exit 1
}
BUILD_DIR="$root/build/bench" bash "$root/scripts/build.sh" -DTOLVANE_BUILD_TESTS=OFF
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-syscalls.XXXXXX")
trap 'git -C "$root" worktree remove --force "$work/tree" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

binaries=("now=$root/build/bench/tolvane-bridge")
if [[ -n $revision ]]; then
  git -C "$root" worktree add --detach "$work/tree" "$revision" >/dev/null 2>&1
  # An older revision looks for simdjson's source where it kept it then;
  # this tree's dependency cache holds the same source.
  BUILD_DIR="$work/tree/build" bash "$work/tree/scripts/build.sh" -DTOLVANE_BUILD_TESTS=OFF \
    -DTOLVANE_SIMDJSON_SOURCE_DIR="$root/.cache/sources/simdjson"
  binaries=("$revision=$work/tree/build/tolvane-bridge" "${binaries[@]}")
fi

# The floor, built and linked as bench/targets.sh builds it.
cc -O2 -static -Wl,-z,now -Wl,-z,relro -o "$work/floor" "$root/bench/floor.c" -lsodium
payload='{"session_id":"5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05","hook_event_name":"UserPromptSubmit","turn_id":"turn-1","cwd":"/home/dev/project"}'
table() {
  grep -oE '^[a-z0-9_]+\(' "$1" | tr -d '(' | sort | uniq -c | sort -rn |
    awk '{ printf "  %-16s %3d\n", $2, $1; total += $1 } END { printf "  %-16s %3d\n", "total", total }'
}
for entry in "${binaries[@]}"; do
  name=${entry%%=*}
  bridge=${entry#*=}
  mkdir -m 700 "$work/$name"
  export TOLVANE_EVENT_DIR="$work/$name/events"
  "$bridge" hook codex <<<"$payload"
  strace -o "$work/$name.trace" "$bridge" hook codex <<<"$payload"
  echo "== $name: system calls of one recording run"
  table "$work/$name.trace"
done
mkdir -m 700 "$work/floor-base"
"$work/floor" "$work/floor-base" <<<"$payload"
strace -o "$work/floor.trace" "$work/floor" "$work/floor-base" <<<"$payload"
echo "== the floor (bench/floor.c)"
table "$work/floor.trace"
echo "== now against the floor, call for call (bench/syscall_sequence.py)"
python3 "$root/bench/syscall_sequence.py" "$work/now.trace" "$work/floor.trace"
