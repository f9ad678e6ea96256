#!/usr/bin/env bash
# Every test: the release build (warnings as errors) with the whole suite;
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer;
# clang-tidy over src/; and a short libFuzzer run of each fuzz target
# (FUZZ_SECONDS, 60 by default). Each part reports its own result, and the
# last lines sum them up as they were printed.
#
# TOLVANE_OFFLINE=1 leaves out the tests that need the npm registry (the
# real Claude Code and Codex, ctest label "peers"; the macOS cross compiler,
# label "macos") and says so.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/selections.sh
source "$root/scripts/selections.sh"
jobs=$(getconf _NPROCESSORS_ONLN)
offline=${TOLVANE_OFFLINE:-0}

bash "$root/scripts/install-deps.sh" test || exit 1

summary=()
failed=0
left_out=()
if [[ $offline == 1 ]]; then
  left_out=(-LE "$selection_needs_network")
  summary+=("left out (TOLVANE_OFFLINE=1): the peer tests and the macOS builds, which install the real agents and the cross compiler from the npm registry")
fi

# Runs one ctest suite; its summary line and any failed tests go to the
# summary. With --as-user UID ENV=VALUE after the directory, ctest runs as
# that user with that one variable set.
suite() {
  local name=$1 dir=$2
  shift 2
  local log="$root/build/$name.log"
  local as=()
  if [[ ${1:-} == --as-user ]]; then
    as=(setpriv --reuid="$2" --regid="$(id -g "$2")" --clear-groups env HOME="$dir" "$3")
    shift 3
  fi
  (cd "$dir" && "${as[@]}" ctest --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log"
  local line
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" || echo "no result (see $log)")
  summary+=("$name: $line")
  if ! grep -qE "^100% tests passed" "$log"; then
    failed=1
    while IFS= read -r test; do summary+=("  failed: $test"); done < <(sed -n '/The following tests FAILED:/,/^Errors/p' "$log" | grep -E '^\s+[0-9]+ - ')
  fi
}

echo "== release build, every test"
if BUILD_DIR="$root/build/test" bash "$root/scripts/build.sh" -DTOLVANE_BUILD_TESTS=ON; then
  suite "release suite" "$root/build/test" "${left_out[@]}"
else
  summary+=("release suite: the build failed"); failed=1
fi

echo "== the suite as an unprivileged user, with a temporary directory laid out as macOS lays TMPDIR"
# A Mac's TMPDIR is /var/folders/xx/yyy/T/, with /var a link to /private/var
# and a trailing "/", and the runner is no root: the tests must take the
# path their programs see. The tree is built again where that user can
# reach and write it (the checkout may lie below a directory only root can
# enter).
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null 2>&1; then
  other=$(id -u nobody) other_group=$(id -g nobody)
  as_other=(setpriv --reuid="$other" --regid="$other_group" --clear-groups)
  unprivileged=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-unprivileged.XXXXXX")
  chmod 0755 "$unprivileged"
  work="$unprivileged/work"
  mkdir -p "$work/source/.cache/sources" "$unprivileged/private/var/folders/tv/q3/T"
  (cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$work/source")
  cp -r "$root/.cache/sources/simdjson" "$work/source/.cache/sources/"
  ln -s private/var "$unprivileged/var"
  chown -R "$other:$other_group" "$work" "$unprivileged/private/var/folders/tv/q3/T"
  chmod 0700 "$unprivileged/private/var/folders/tv/q3/T"
  # Configured and built as that user too, so that CMake finds the Python
  # that user can run.
  if "${as_other[@]}" env HOME="$work" BUILD_DIR="$work/build" bash "$work/source/scripts/build.sh" \
    -DTOLVANE_BUILD_TESTS=ON; then
    suite "unprivileged suite" "$work/build" --as-user "$other" \
      "TMPDIR=$unprivileged/var/folders/tv/q3/T/" -LE "$selection_not_unprivileged"
  else
    summary+=("unprivileged suite: the build failed"); failed=1
  fi
  rm -rf "$unprivileged"
else
  summary+=("unprivileged suite: left out (it needs root, to become another user, and setpriv)")
fi

echo "== sanitizer build (address, undefined), every test but packaging, the demo, the macOS builds and the real agents"
if BUILD_DIR="$root/build/asan" bash "$root/scripts/build.sh" -DTOLVANE_BUILD_TESTS=ON \
  -DTOLVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  suite "sanitizer suite" "$root/build/asan" -LE "$selection_not_sanitized"
else
  summary+=("sanitizer suite: the build failed"); failed=1
fi

echo "== clang-tidy on src/"
# The compile commands are GCC's: clang must not stop at GCC-only options.
tidy_log="$root/build/clang-tidy.log"
if (cd "$root" && run-clang-tidy -p build/test -quiet -j "$jobs" -extra-arg=-Wno-unknown-warning-option \
  -extra-arg=-Wno-unused-command-line-argument "$root/src/.*\.cc$" >"$tidy_log" 2>&1); then
  summary+=("clang-tidy: $(find "$root/src" -name '*.cc' | wc -l | tr -d ' ') files, no finding")
else
  grep -E "error:|warning:" "$tidy_log" | grep -v "warnings generated" >&2
  summary+=("clang-tidy: findings (see $tidy_log)"); failed=1
fi

echo "== fuzzing"
fuzz_log="$root/build/fuzz.log"
bash "$root/scripts/fuzz.sh" 2>&1 | tee "$fuzz_log"
fuzz_status=${PIPESTATUS[0]}
while IFS= read -r line; do summary+=("$line"); done < <(grep -E '^fuzz_' "$fuzz_log")
((fuzz_status == 0)) || failed=1

echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
