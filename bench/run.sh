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
mkdir -p "$work/built"
cc -O2 -o "$work/interleave" "$root/bench/interleave.c"
cc -O2 -static -o "$work/built/floor" "$root/bench/floor.c" -lsodium
cc -O2 -static -o "$work/built/read_stdin" "$root/bench/read_stdin.c"
# Every program compared runs as a copy made the same way, just before the
# runs, in one directory: how a file sits in the page cache (written by a
# linker or by cp, in 4 KiB or 64 KiB pieces) moved the ratio by up to 15 %,
# and the build tree may lie on a slower file system than this one.
for program in "$root/build/bench/tolvane-bridge" "$work/built/floor" "$work/built/read_stdin"; do
  cp "$program" "$work/$(basename "$program")"
done
bridge="$work/tolvane-bridge"

python3 "$root/bench/payloads.py" "$work"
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
read -r f_m f_p f_r _ b_m b_p b_r b_faults < <("$work/interleave" "$reps" "$work/recording.json" "$work/floor" "$work/floor-dir" -- \
  "$work/recording.json" "$bridge" hook codex)
row "recording run, 2 KB" "$f_m ($f_p)" "$b_m ($b_p)" "$b_r"
rec_ratio=$(python3 -c "print(f'{$b_m / $f_m:.2f}')")
rec_rss=$b_r
read -r q_f q_fp _ _ q_b q_bp q_r _ < <("$work/interleave" "$reps" "$work/quiet.json" "$work/read_stdin" -- \
  "$work/quiet.json" "$bridge" hook codex)
row "quiet end, 2 KB (floor: read stdin)" "$q_f ($q_fp)" "$q_b ($q_bp)" "$q_r"
quiet_ratio=$(python3 -c "print(f'{$q_b / $q_f:.2f}')")
read -r s_f s_fp _ _ s_b s_bp s_r _ < <("$work/interleave" "$big_reps" "$work/big-string.json" "$work/floor" "$work/floor-dir" -- \
  "$work/big-string.json" "$bridge" hook codex)
row "1 MiB payload, one big string" "$s_f ($s_fp)" "$s_b ($s_bp)" "$s_r"
read -r o_f o_fp _ _ o_b o_bp o_r _ < <("$work/interleave" "$big_reps" "$work/many-objects.json" "$work/floor" \
  "$work/floor-dir" -- "$work/many-objects.json" "$bridge" hook codex)
row "1 MiB payload, many small objects" "$o_f ($o_fp)" "$o_b ($o_bp)" "$o_r"
read -r c_f c_fp _ _ c_b c_bp _ _ < <("$work/interleave" "$reps" "$work/cjk-prompt.json" "$work/floor" "$work/floor-dir" -- \
  "$work/cjk-prompt.json" "$bridge" hook codex)
row "12 KB Chinese prompt" "$c_f ($c_fp)" "$c_b ($c_bp)" ""
read -r k_f k_fp _ _ k_b k_bp k_r _ < <("$work/interleave" "$big_reps" "$work/cjk-big.json" "$work/floor" "$work/floor-dir" -- \
  "$work/cjk-big.json" "$bridge" hook codex)
row "1 MiB payload, Chinese text" "$k_f ($k_fp)" "$k_b ($k_bp)" "$k_r"
cjk_ratio=$(python3 -c "print(f'{$c_b / $c_f:.2f}')")
cjk_margin=$(python3 -c "print(f'{$k_b - $k_f:.2f}')")
string_margin=$(python3 -c "print(f'{$s_b - $s_f:.2f}')")
objects_margin=$(python3 -c "print(f'{$o_b - $o_f:.2f}')")

echo
echo "== targets"
echo "recording run: $rec_ratio times the floor (at most 1.10): $(verdict "$rec_ratio" '<=' 1.10)"
echo "quiet end: $quiet_ratio times the floor (at most 1.10): $(verdict "$quiet_ratio" '<=' 1.10)"
echo "1 MiB, one big string: floor + $string_margin ms (at most + 3): $(verdict "$string_margin" '<=' 3)"
echo "1 MiB, many small objects: floor + $objects_margin ms (at most + 3): $(verdict "$objects_margin" '<=' 3)"
echo "12 KB Chinese prompt: $cjk_ratio times the floor (at most 1.10): $(verdict "$cjk_ratio" '<=' 1.10)"
echo "1 MiB, Chinese text: floor + $cjk_margin ms (at most + 3): $(verdict "$cjk_margin" '<=' 3)"
mib=1024
echo "peak RSS, 2 KB: $rec_rss KiB (at most 3 MiB + 4 KiB): $(verdict "$rec_rss" '<=' "3 * $mib + 4")"
big_rss=$(((s_r > o_r) ? s_r : o_r))
big_rss=$(((k_r > big_rss) ? k_r : big_rss))
echo "peak RSS, 1 MiB: $big_rss KiB (at most 5 MiB): $(verdict "$big_rss" '<=' "5 * $mib")"
echo "page faults of one recording run (median): $b_faults"

if [[ -n $revision ]]; then
  git -C "$root" worktree add --detach "$work/tree" "$revision" >/dev/null 2>&1
  # An older revision looks for simdjson's source where it kept it then;
  # this tree's dependency cache holds the same source.
  BUILD_DIR="$work/tree/build" bash "$work/tree/scripts/build.sh" -DTOLVANE_BUILD_TESTS=OFF \
    -DTOLVANE_SIMDJSON_SOURCE_DIR="$root/.cache/sources/simdjson"
  # Both copied alike, one after the other, just before they run.
  cp "$work/tree/build/tolvane-bridge" "$work/tolvane-bridge-then"
  cp "$root/build/bench/tolvane-bridge" "$work/tolvane-bridge-now"
  read -r p_o p_op _ _ p_n p_np _ _ < <("$work/interleave" "$big_reps" "$work/empty" "$work/tolvane-bridge-then" \
    prepare codex --project "$work/project" --tool-path /usr/bin/true -- "$work/empty" "$work/tolvane-bridge-now" prepare codex \
    --project "$work/project" --tool-path /usr/bin/true)
  echo "prepare: $p_n ms ($p_np) now, $p_o ms ($p_op) at $revision (no slower): $(verdict "$p_n" '<=' "$p_o * 1.05")"
fi

# Instruction counts do not depend on the machine's load: a steadier figure
# for comparing builds than the times above.
if command -v valgrind >/dev/null 2>&1; then
  echo
  echo "== instructions per run (callgrind)"
  declare -A instructions
  for name in recording quiet big-string many-objects cjk-prompt cjk-big; do
    count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bridge" hook codex <"$work/$name.json" 2>&1 |
      grep -oE 'refs: +[0-9,]+' | grep -oE '[0-9,]+$')
    printf '  %-16s %s\n' "$name" "$count"
    instructions[$name]=${count//,/}
  done
  prompt_ratio=$(python3 -c "print(f'{${instructions[cjk-prompt]} / ${instructions[recording]}:.2f}')")
  big_ratio=$(python3 -c "print(f'{${instructions[cjk-big]} / ${instructions[big-string]}:.2f}')")
  echo "12 KB Chinese prompt: $prompt_ratio times the 2 KB recording run's instructions (at most 1.5):" \
    "$(verdict "$prompt_ratio" '<=' 1.5)"
  echo "1 MiB of Chinese text: $big_ratio times 1 MiB of ASCII's instructions (at most 1.5):" \
    "$(verdict "$big_ratio" '<=' 1.5)"
  echo "1 MiB of small objects: ${instructions[many-objects]} instructions (at most 21.3 M):" \
    "$(verdict "${instructions[many-objects]}" '<=' 21300000)"
fi
exit $failed
