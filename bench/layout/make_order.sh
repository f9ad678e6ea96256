#!/usr/bin/env bash
# Regenerates bench/layout/code_order.ld, the code runs of both commands
# execute, from native traces (native_trace.c) of a build of this tree: a
# session's first hook run, a recording run (its second), a quiet end and a
# prepare run. The build's linker map says which input section each
# address lies in (order.py). Run it after a change that renames or moves
# functions; the test code_order says when the list no longer matches.
# Usage: bash bench/layout/make_order.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/layout
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} BUILD_DIR="$build" bash "$root/scripts/build.sh" \
  -DTOLVANE_BUILD_TESTS=OFF
[[ -f $build/tolvane-bridge.map ]] || {
  echo "no linker map: the code order is made only where GNU ld links the executable statically" >&2
  exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-layout.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/native_trace" "$root/bench/native_trace.c"
cp "$build/tolvane-bridge" "$work/tolvane-bridge"
# The executable's code, from .init to the end of .fini.
section_address() { readelf -SW "$work/tolvane-bridge" | sed -n "s/.*] $1 *PROGBITS *\([0-9a-f]*\) .*/\1/p"; }
low=$(section_address '\.init')
high=$(printf '%x' $((0x$(section_address '\.fini') + 0x100)))
python3 "$root/bench/payloads.py" "$work"
: >"$work/empty"
mkdir -m 700 "$work/base" "$work/project"
export TOLVANE_EVENT_DIR="$work/base/events"
trace() { "$work/native_trace" "$low" "$high" "$@"; }
trace "$work/recording.json" "$work/tolvane-bridge" hook codex >"$work/first.trace"
trace "$work/recording.json" "$work/tolvane-bridge" hook codex >"$work/recording.trace"
trace "$work/quiet.json" "$work/tolvane-bridge" hook codex >"$work/quiet.trace"
trace "$work/empty" "$work/tolvane-bridge" prepare codex --project "$work/project" --tool-path /usr/bin/true \
  >"$work/prepare.trace"
python3 "$root/bench/layout/order.py" make "$build/tolvane-bridge.map" "$work/recording.trace" \
  "$work/first.trace" "$work/quiet.trace" "$work/prepare.trace" >"$root/bench/layout/code_order.ld"
echo "$(grep -vc '^/\*' "$root/bench/layout/code_order.ld") sections in bench/layout/code_order.ld"
