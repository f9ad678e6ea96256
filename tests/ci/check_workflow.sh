#!/usr/bin/env bash
# What can be checked here of the macOS workflow, which runs only on GitHub's
# Mac runners: the runner labels it asks for exist today, the checkout
# action is one the runners' Node runs, the job has a timeout, Homebrew does
# not update itself at each install, the Python it installs is the set-up's
# and survives a failed link step, it runs scripts/test-macos.sh, and
# that script's commands, in a dry run, select tests that exist by labels
# this build defines, with the tests that need root in the sudo run and no
# Linux-only test in the user run.
# Usage: check_workflow.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=$1
build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
workflow="$root/.github/workflows/macos.yml"

grep -qE '^ +runner: \[macos-15, macos-15-intel\]' "$workflow" || fail "runners: not macos-15 and macos-15-intel"
grep -qE '^ +- uses: actions/checkout@v5$' "$workflow" || fail "checkout: not actions/checkout@v5"
grep -qE '^ +run: bash scripts/test-macos.sh$' "$workflow" || fail "the workflow does not run scripts/test-macos.sh"
if grep -qE 'macos-1[34]|checkout@v[1-4]' "$workflow"; then fail "a retired runner or checkout version is named"; fi
grep -qE '^    timeout-minutes: [0-9]+$' "$workflow" || fail "the job has no timeout-minutes (a hang would run for six hours)"
grep -qE '^      HOMEBREW_NO_AUTO_UPDATE: "?1"?$' "$workflow" || fail "Homebrew updates itself before every install"
# The Python the workflow installs, linked over an image's stale links when
# its link step fails, is the one the set-up names for the tests.
python_formula=$(sed -n 's/^ *run: brew install \(python@3\.[0-9]*\) || brew link --overwrite \1$/\1/p' "$workflow")
[[ -n $python_formula ]] || fail "no Python installed with a brew link --overwrite fallback"
grep -qE "formulae=\(.* $python_formula( |\))" "$root/scripts/install-deps.sh" ||
  fail "the workflow's $python_formula is not the Python scripts/install-deps.sh installs"

user=$(bash "$root/scripts/test-macos.sh" --selections | sed -n 's/^user //p')
needs_root=$(bash "$root/scripts/test-macos.sh" --selections | sed -n 's/^root //p')
dry=$(bash "$root/scripts/test-macos.sh" --dry-run)
grep -qE '^ctest .* -LE '"$(printf '%q' "$user" | sed 's/[\\^$.|()]/\\&/g')"' $' <<<"$dry" ||
  fail "the user run does not use the user selection"
grep -qE '^sudo [^ ]*ctest .* -L '"$(printf '%q' "$needs_root" | sed 's/[\\^$.|()]/\\&/g')"' $' <<<"$dry" ||
  fail "the sudo run does not use the root selection"

labels=" $(ctest --test-dir "$build" --print-labels | sed -n 's/^  //p' | xargs) "
for label in $(tr -d '^()$' <<<"$user|$needs_root" | tr '|' ' '); do
  [[ $labels == *" $label "* ]] || fail "label $label is not defined by this build (labels:$labels)"
done
count() { ctest --test-dir "$build" -N "$@" | sed -n 's/^Total Tests: //p'; }
all=$(count)
as_user=$(count -LE "$user")
as_root=$(count -L "$needs_root")
((as_user > 0 && as_user < all)) || fail "the user run selects $as_user of $all tests"
((as_root > 0)) || fail "the sudo run selects no test"
# The listings are taken whole before they are searched: grep -q ends at its
# first match, and under pipefail ctest's next write into the closed pipe
# would decide the check instead of the match.
root_run=$(ctest --test-dir "$build" -N -L "$needs_root")
user_run=$(ctest --test-dir "$build" -N -LE "$user")
grep -q ' Race\.' <<<"$root_run" || fail "the race test is not in the sudo run"
if grep -qE ': (peers(-[a-z]+)*|macos|install)$' <<<"$user_run"; then fail "a Linux-only test is in the Mac run"; fi
echo "workflow: macos-15 and macos-15-intel, checkout@v5, a timeout, $python_formula; the user run selects $as_user of $all tests, the sudo run $as_root"
