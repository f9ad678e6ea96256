#!/usr/bin/env bash
# The suite on a Mac, as .github/workflows/macos.yml runs it: the libraries
# and a Python with jsonschema from Homebrew, the release build, every test
# but the Linux-only ones as the user, then, whatever those found, the
# tests that need root a second time under sudo (other owners, permission
# failures, the race test, the README's tar line). The ctest selections are
# scripts/selections.sh's.
# Usage: bash scripts/test-macos.sh [--dry-run | --selections]
#   --dry-run     prints the commands instead of running them
#   --selections  prints the two label selections, "user REGEX" and "root REGEX"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/selections.sh
source "$root/scripts/selections.sh"
linux_only=$selection_linux_only
needs_root=$selection_needs_root
build="$root/build/test"
jobs=$(getconf _NPROCESSORS_ONLN)

run() {
  if [[ $dry_run == 1 ]]; then
    printf '%q ' "$@"
    echo
  else
    "$@"
  fi
}
dry_run=0
case ${1:-} in
  --dry-run) dry_run=1 ;;
  --selections)
    echo "user $linux_only"
    echo "root $needs_root"
    exit 0
    ;;
esac

run bash "$root/scripts/install-deps.sh" test
run cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=ON
run cmake --build "$build" -j"$jobs"
# Both runs happen whatever the first found; the script fails at the end if
# either failed. Each keeps its whole output in a log of its own, which the
# workflow keeps when the job fails.
failed=0
run ctest --test-dir "$build" --output-on-failure --output-log "$build/ctest-user.log" -j"$jobs" \
  -LE "$linux_only" || failed=1
# Apple's sudoers sets env_reset and no secure_path, and env_reset keeps
# PATH: root's tests see the user's PATH, and sudo finds a command in it.
# ctest is named by its full path all the same, so that a secure_path
# added to the sudoers without Homebrew's directories does not lose it.
# The tests carry their own paths.
run sudo "$(command -v ctest || echo ctest)" --test-dir "$build" --output-on-failure \
  --output-log "$build/ctest-root.log" -L "$needs_root" || failed=1
if ((failed)); then
  echo "test-macos: failed (the logs: $build/ctest-user.log, $build/ctest-root.log)" >&2
  exit 1
fi
