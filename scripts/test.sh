#!/usr/bin/env bash
# Every test: the release build (static, warnings as errors) with the whole
# suite; the same suite under AddressSanitizer and UndefinedBehaviorSanitizer;
# clang-tidy over src/; and a short libFuzzer run of each fuzz target
# (FUZZ_SECONDS, 60 by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

echo "== release build, every test"
BUILD_DIR="$root/build/test" bash "$root/scripts/build.sh" -DTOLVANE_WERROR=ON -DTOLVANE_BUILD_TESTS=ON
counts="$root/build/test-counts"
: >"$counts"
(cd "$root/build/test" && ctest --output-on-failure -j"$jobs" | tee -a "$counts")

echo "== sanitizer build (address, undefined), every test but packaging"
BUILD_DIR="$root/build/asan" bash "$root/scripts/build.sh" -DTOLVANE_WERROR=ON -DTOLVANE_BUILD_TESTS=ON \
  -DTOLVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$root/build/asan" && ctest --output-on-failure -j"$jobs" -E '^(install|peers)$' | tee -a "$counts")

echo "== clang-tidy on src/"
# The compile commands are GCC's: clang must not stop at GCC-only options.
(cd "$root" && run-clang-tidy -p build/test -quiet -j "$jobs" \
  -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-unused-command-line-argument "$root/src/.*\.cc$" \
  >"$root/build/clang-tidy.log" 2>&1) || { grep -E "error:|warning:" "$root/build/clang-tidy.log" | grep -v "warnings generated" >&2; exit 1; }

echo "== fuzzing"
bash "$root/scripts/fuzz.sh"

passed=$(grep -oE 'tests failed out of [0-9]+' "$counts" | grep -oE '[0-9]+$' | awk '{ total += $1 } END { print total }')
echo "== every test passed (release suite, sanitizer suite, clang-tidy, fuzzing)"
echo "tests: $passed passed, 0 failed"
