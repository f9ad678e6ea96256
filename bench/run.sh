#!/usr/bin/env bash
# Times whole-process hook runs beside a minimal C program that makes the
# same system calls, all in one run so that the ratios are comparable on a
# shared, noisy machine. Usage: bash bench/run.sh [REPS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-400}

bash "$root/scripts/install-deps.sh" demo
BUILD_DIR="$root/build/bench" bash "$root/scripts/build.sh" -DTOLVANE_BUILD_TESTS=OFF
bridge="$root/build/bench/tolvane-bridge"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/process_bench" "$root/bench/process_bench.c"
cc -O2 -o "$work/baseline" "$root/bench/baseline.c"
cc -O2 -x c -o "$work/empty" - <<<'int main(void) { return 0; }'

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
base = {"session_id": "5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05", "hook_event_name": "UserPromptSubmit",
        "turn_id": "turn-1", "cwd": "/home/dev/project"}
recording = dict(base, prompt="p" * 1800)
open(f"{work}/recording.json", "w").write(json.dumps(recording))
quiet = dict(base, hook_event_name="SubagentStop", prompt="p" * 1800)
open(f"{work}/quiet.json", "w").write(json.dumps(quiet))
head = json.dumps(base)[:-1] + ',"prompt":"'
open(f"{work}/big-string.json", "w").write(head + "p" * (1048576 - len(head) - 2) + '"}')
items, text = [], head[:-len('"prompt":"')] + '"items":['
item = '{"role":"user","n":1,"ok":true,"t":"abc"},'
text += item * ((1048576 - len(text) - 3) // len(item))
open(f"{work}/many-objects.json", "w").write(text.rstrip(",") + "]}")
PY
export TOLVANE_EVENT_DIR="$work/base/events"
mkdir -p "$work/baseline-dir"

measure() { "$work/process_bench" "$reps" "$@"; }
printf '%-44s %10s %10s\n' "case ($reps runs each)" "median ms" "p90 ms"

read -r empty_m empty_p < <(measure "$work/recording.json" "$work/empty")
read -r base_m base_p < <(measure "$work/recording.json" "$work/baseline" "$work/baseline-dir")
read -r rec_m rec_p < <(measure "$work/recording.json" "$bridge" hook codex)
read -r quiet_m quiet_p < <(measure "$work/quiet.json" "$bridge" hook codex)
read -r big_m big_p < <(measure "$work/big-string.json" "$bridge" hook codex)
read -r many_m many_p < <(measure "$work/many-objects.json" "$bridge" hook codex)

printf '%-44s %10s %10s\n' "empty C program (process start)" "$empty_m" "$empty_p"
printf '%-44s %10s %10s\n' "baseline C program, same system calls" "$base_m" "$base_p"
printf '%-44s %10s %10s\n' "hook: recording run, 2 KB payload" "$rec_m" "$rec_p"
printf '%-44s %10s %10s\n' "hook: quiet end, 2 KB payload" "$quiet_m" "$quiet_p"
printf '%-44s %10s %10s\n' "hook: 1 MiB payload, one big string" "$big_m" "$big_p"
printf '%-44s %10s %10s\n' "hook: 1 MiB payload, many small objects" "$many_m" "$many_p"
python3 -c "print(f'recording run / baseline: {float($rec_m) / float($base_m):.2f} (target 1.2 or less)')"
python3 -c "print(f'1 MiB payloads: {max(float($big_m), float($many_m)):.1f} ms at most (target 15 ms)')"

# Instruction counts do not depend on the machine's load: a steadier figure
# for comparing builds than the times above.
if command -v valgrind >/dev/null 2>&1; then
  echo "instructions per run (callgrind):"
  for name in recording quiet big-string many-objects; do
    count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bridge" hook codex <"$work/$name.json" 2>&1 |
      grep -oE 'refs: +[0-9,]+' | grep -oE '[0-9,]+$')
    printf '  %-16s %s\n' "$name" "$count"
  done
fi
