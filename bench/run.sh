#!/usr/bin/env bash
# Times whole-process hook runs against floors: static C programs that make
# the same system calls with no JSON, decisions or formatting (floor.c), or
# only read standard input (read_stdin.c). Each pair is run interleaved
# (A, B, A, B, ...) so that both see the same load on a shared machine, and
# each target is printed with its ratio or margin and whether it holds.
#
# Usage: bash bench/run.sh [REPS] [REVISION]
#   REPS      runs of each command per pair (default 2000; a tenth of that
#             for the 1 MiB payloads)
#   REVISION  a git revision to compare prepare runs with (default: none)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-2000}
revision=${2:-}

bash "$root/scripts/install-deps.sh" demo
BUILD_DIR="$root/build/bench" bash "$root/scripts/build.sh" -DTOLVANE_BUILD_TESTS=OFF
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-bench.XXXXXX")
trap 'git -C "$root" worktree remove --force "$work/tree" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# Every program runs from the same directory: a page fault in an executable
# costs what its file system makes it cost, and the build tree may lie on a
# slower one than the temporary directory.
cp "$root/build/bench/tolvane-bridge" "$work/tolvane-bridge"
bridge="$work/tolvane-bridge"
cc -O2 -o "$work/interleave" "$root/bench/interleave.c"
cc -O2 -static -o "$work/floor" "$root/bench/floor.c" -lsodium
cc -O2 -static -o "$work/read_stdin" "$root/bench/read_stdin.c"

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
base = {"session_id": "5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05", "hook_event_name": "UserPromptSubmit",
        "turn_id": "turn-1", "cwd": "/home/dev/project"}
open(f"{work}/recording.json", "w").write(json.dumps(dict(base, prompt="p" * 1800)))
open(f"{work}/quiet.json", "w").write(json.dumps(dict(base, hook_event_name="SubagentStop", prompt="p" * 1800)))
head = json.dumps(base)[:-1] + ',"prompt":"'
open(f"{work}/big-string.json", "w").write(head + "p" * (1048576 - len(head) - 2) + '"}')
text = head[:-len('"prompt":"')] + '"items":['
item = '{"role":"user","n":1,"ok":true,"t":"abc"},'
text += item * ((1048576 - len(text) - 3) // len(item))
open(f"{work}/many-objects.json", "w").write(text.rstrip(",") + "]}")
PY
: >"$work/empty"
mkdir -p "$work/floor-dir" "$work/project"
export TOLVANE_EVENT_DIR="$work/base/events"
big_reps=$(((reps + 9) / 10))

failed=0
row() { printf '%-40s %9s %9s %9s  %s\n' "$@"; }
# target NAME VALUE OPERATOR LIMIT: prints whether VALUE OPERATOR LIMIT holds.
verdict() {
  if python3 -c "import sys; sys.exit(0 if $1 $2 $3 else 1)"; then echo "met"; else failed=1; echo "MISSED"; fi
}

echo "== pairs, interleaved; times are medians in ms (90th percentile), memory the peak RSS in KiB"
row "case" "floor" "bridge" "peak RSS" ""
read -r f_m f_p f_r b_m b_p b_r < <("$work/interleave" "$reps" "$work/recording.json" "$work/floor" "$work/floor-dir" -- \
  "$work/recording.json" "$bridge" hook codex)
row "recording run, 2 KB" "$f_m ($f_p)" "$b_m ($b_p)" "$b_r"
rec_ratio=$(python3 -c "print(f'{$b_m / $f_m:.2f}')")
rec_rss=$b_r
read -r q_f q_fp _ q_b q_bp q_r < <("$work/interleave" "$reps" "$work/quiet.json" "$work/read_stdin" -- \
  "$work/quiet.json" "$bridge" hook codex)
row "quiet end, 2 KB (floor: read stdin)" "$q_f ($q_fp)" "$q_b ($q_bp)" "$q_r"
quiet_ratio=$(python3 -c "print(f'{$q_b / $q_f:.2f}')")
read -r s_f s_fp _ s_b s_bp s_r < <("$work/interleave" "$big_reps" "$work/big-string.json" "$work/floor" "$work/floor-dir" -- \
  "$work/big-string.json" "$bridge" hook codex)
row "1 MiB payload, one big string" "$s_f ($s_fp)" "$s_b ($s_bp)" "$s_r"
read -r o_f o_fp _ o_b o_bp o_r < <("$work/interleave" "$big_reps" "$work/many-objects.json" "$work/floor" \
  "$work/floor-dir" -- "$work/many-objects.json" "$bridge" hook codex)
row "1 MiB payload, many small objects" "$o_f ($o_fp)" "$o_b ($o_bp)" "$o_r"
string_margin=$(python3 -c "print(f'{$s_b - $s_f:.2f}')")
objects_margin=$(python3 -c "print(f'{$o_b - $o_f:.2f}')")

echo
echo "== targets"
echo "recording run: $rec_ratio times the floor (at most 1.10): $(verdict "$rec_ratio" '<=' 1.10)"
echo "quiet end: $quiet_ratio times the floor (at most 1.10): $(verdict "$quiet_ratio" '<=' 1.10)"
echo "1 MiB, one big string: floor + $string_margin ms (at most + 3): $(verdict "$string_margin" '<=' 3)"
echo "1 MiB, many small objects: floor + $objects_margin ms (at most + 3): $(verdict "$objects_margin" '<=' 3)"
mib=1024
echo "peak RSS, 2 KB: $rec_rss KiB (at most 3 MiB + 4 KiB): $(verdict "$rec_rss" '<=' "3 * $mib + 4")"
echo "peak RSS, 1 MiB: $(((s_r > o_r) ? s_r : o_r)) KiB (at most 5 MiB): $(verdict "$(((s_r > o_r) ? s_r : o_r))" '<=' "5 * $mib")"

if [[ -n $revision ]]; then
  git -C "$root" worktree add --detach "$work/tree" "$revision" >/dev/null 2>&1
  BUILD_DIR="$work/tree/build" bash "$work/tree/scripts/build.sh" -DTOLVANE_BUILD_TESTS=OFF
  cp "$work/tree/build/tolvane-bridge" "$work/tolvane-bridge-then"
  read -r p_o p_op _ p_n p_np _ < <("$work/interleave" "$big_reps" "$work/empty" "$work/tolvane-bridge-then" \
    prepare codex --project "$work/project" --tool-path /bin/true -- "$work/empty" "$bridge" prepare codex \
    --project "$work/project" --tool-path /bin/true)
  echo "prepare: $p_n ms ($p_np) now, $p_o ms ($p_op) at $revision (no slower): $(verdict "$p_n" '<=' "$p_o * 1.05")"
fi

# Instruction counts do not depend on the machine's load: a steadier figure
# for comparing builds than the times above.
if command -v valgrind >/dev/null 2>&1; then
  echo
  echo "== instructions per run (callgrind)"
  for name in recording quiet big-string many-objects; do
    count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bridge" hook codex <"$work/$name.json" 2>&1 |
      grep -oE 'refs: +[0-9,]+' | grep -oE '[0-9,]+$')
    printf '  %-16s %s\n' "$name" "$count"
  done
fi
exit $failed
