#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and runs each from its seed corpus for FUZZ_SECONDS (60).
# Prints, per target, the executions and crashes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build="$root/build/fuzz"
CC=clang CXX=clang++ BUILD_DIR="$build" bash "$root/scripts/build.sh" \
  -DTOLVANE_FUZZ=ON -DTOLVANE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for target in payload state; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp "$root/tests/fuzz/corpus/$target/"* "$corpus/"
  log="$work/$target.log"
  if "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -artifact_prefix="$work/$target-" "$corpus" >"$log" 2>&1; then
    crashes=0
  else
    crashes=1
    status=1
    tail -40 "$log" >&2
  fi
  runs=$(grep -oE 'Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || echo "?")
  echo "fuzz_$target: $runs executions in ${seconds} s, $crashes crashes"
done
exit $status
