#!/usr/bin/env bash
# What can be checked here of the macOS workflow, which runs only on GitHub's
# Mac runners: the runner labels it asks for exist today, the checkout
# action is one the runners' Node runs, the job has a timeout, Homebrew does
# not update itself at each install, the Python it installs is the set-up's
# and is linked whatever the install did, it runs scripts/test-macos.sh and
# keeps the test logs when that fails; that script's commands, in a dry
# run, select tests that exist by labels this build defines, with the tests
# that need root in the sudo run and no Linux-only test in the user run, and
# run with stubs, it runs both and fails if either failed. Then the release
# workflow's shape (below), and the version of every action any workflow
# uses.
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
# The Python the workflow installs is the one the set-up names for the
# tests, and it is linked over an image's stale links whatever the install
# did: after a failed link step, and for a keg installed but unlinked, which
# brew install leaves unlinked (so the link is no fallback after ||).
python_formula=$(sed -n 's/^ *brew link --overwrite \(python@3\.[0-9]*\)$/\1/p' "$workflow")
[[ -n $python_formula ]] || fail "no Python linked with brew link --overwrite on a line of its own"
grep -qE "^ *(run: )?brew install $python_formula( |$)" "$workflow" || fail "$python_formula is linked but not installed"
grep -qE "formulae=\(.* $python_formula( |\))" "$root/scripts/install-deps.sh" ||
  fail "the workflow's $python_formula is not the Python scripts/install-deps.sh installs"
# When the job fails, the test logs are kept: both ctest runs' logs, as
# scripts/test-macos.sh writes them.
logs=$(sed -n '/^ *- name: Test logs$/,/^ *- /p' "$workflow")
grep -qE '^ +if: (failure|always)\(\)$' <<<"$logs" || fail "no test logs step that runs when the job fails"
grep -qE '^ +uses: actions/upload-artifact@v[6-9]$' <<<"$logs" ||
  fail "the test logs are not uploaded with actions/upload-artifact@v6 or later (Node 24)"
for log in ctest-user.log ctest-root.log; do
  grep -qF "build/test/$log" <<<"$logs" || fail "the test logs step does not keep build/test/$log"
  grep -qF -- "--output-log \"\$build/$log\"" "$root/scripts/test-macos.sh" ||
    fail "scripts/test-macos.sh does not write $log"
done

# scripts/test-macos.sh runs the sudo run whatever the user run found and
# fails at the end if either failed: run with stubs for what it calls
# (bash for install-deps, cmake, ctest for the user run, sudo for the root
# run), each recording that it ran.
stubs=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-workflow.XXXXXX")
trap 'rm -rf "$stubs"' EXIT
for tool in bash cmake ctest sudo; do
  printf '#!/bin/sh\necho %s >>"$STUB_LOG"\nexit "${STUB_STATUS_%s:-0}"\n' "$tool" "$tool" >"$stubs/$tool"
  chmod 0755 "$stubs/$tool"
done
for row in "0 0 0" "1 0 1" "0 1 1" "1 1 1"; do
  read -r user_status root_status expected <<<"$row"
  : >"$stubs/log"
  status=0
  STUB_LOG="$stubs/log" STUB_STATUS_ctest=$user_status STUB_STATUS_sudo=$root_status PATH="$stubs:$PATH" \
    "$BASH" "$root/scripts/test-macos.sh" >/dev/null 2>&1 || status=1
  ran=$(xargs <"$stubs/log")
  [[ $ran == "bash cmake cmake ctest sudo" ]] ||
    fail "scripts/test-macos.sh with the user run ending $user_status, the root run $root_status ran: $ran"
  ((status == expected)) ||
    fail "scripts/test-macos.sh with the user run ending $user_status, the root run $root_status ended $status"
done

user=$(bash "$root/scripts/test-macos.sh" --selections | sed -n 's/^user //p')
needs_root=$(bash "$root/scripts/test-macos.sh" --selections | sed -n 's/^root //p')
# The selections are scripts/selections.sh's, and so is the README's quick loop.
# shellcheck source=../../scripts/selections.sh
source "$root/scripts/selections.sh"
[[ $user == "$selection_linux_only" && $needs_root == "$selection_needs_root" ]] ||
  fail "scripts/test-macos.sh selects otherwise than scripts/selections.sh: $user, $needs_root"
readme_loop=$(grep -E '^ctest --test-dir build/test .* -LE ' "$root/README.md" || true)
[[ $readme_loop == *"-LE '$selection_needs_network'"* ]] ||
  fail "the README's quick loop does not leave out $selection_needs_network: $readme_loop"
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

# The release workflow: for version tags only, the tarball built in Debian
# 12 (the set-up's system) by scripts/release-macos.sh, whose tarball and
# checksum are what the publish job attaches and what the README tells a
# Mac user to check; a dry run of the script takes the project's version
# as the tag and refuses another.
release="$root/.github/workflows/release.yml"
[[ -f $release ]] || fail "no release workflow at $release"
triggers=$(sed -n '/^on:/,/^[a-z]/p' "$release")
grep -qE "^    tags: \['v\*'\]$" <<<"$triggers" || fail "the release workflow does not run for version tags (tags: ['v*'])"
if grep -qE 'branches|pull_request|workflow_dispatch|schedule' <<<"$triggers"; then
  fail "the release workflow runs for more than version tags"
fi
grep -qE '^    container: debian:12$' "$release" || fail "the release tarball is not built in Debian 12"
grep -qE '^      - uses: actions/checkout@v5$' "$release" || fail "release: checkout is not actions/checkout@v5"
jobs=$(sed -n '/^jobs:/,$p' "$release" | grep -cE '^  [a-z-]+:$')
timeouts=$(grep -cE '^    timeout-minutes: [0-9]+$' "$release")
((jobs > 0 && timeouts == jobs)) || fail "release: $timeouts of $jobs jobs have a timeout-minutes"
grep -qE '^        run: bash scripts/install-deps.sh test$' "$release" || fail "release: the set-up is not scripts/install-deps.sh"
grep -qF '        run: bash scripts/release-macos.sh "$GITHUB_REF_NAME" release' "$release" ||
  fail "release: the tarball is not made by scripts/release-macos.sh for the tag"
grep -qE '^      - uses: actions/upload-artifact@v[6-9]$' "$release" || fail "release: not actions/upload-artifact@v6 or later"
grep -qE '^      - uses: actions/download-artifact@v([7-9]|[1-9][0-9])$' "$release" ||
  fail "release: not actions/download-artifact@v7 or later"
grep -qE '^  contents: read$' "$release" || fail "release: the jobs may write by default (permissions: contents: read)"
[[ $(grep -cE '^ +contents: write$' "$release") == 1 ]] || fail "release: not exactly one job may write the release"
grep -qE '^ +gh release upload "\$GITHUB_REF_NAME" release/\*-macos-universal\.tar\.gz release/\*-macos-universal\.tar\.gz\.sha256 --clobber$' \
  "$release" || fail "release: the tarball and its .sha256 are not attached to the tag's release"
# Every action any workflow uses (the weekly one of the newest agents too) is
# one of these, at this major version or later, as the runners' Node 24
# needs: an action added or left behind in any workflow fails here.
minimum_versions=" actions/checkout@5 actions/upload-artifact@6 actions/download-artifact@7 "
uses=$(grep -HE '^ *(- )?uses: ' "$root"/.github/workflows/*.yml) || fail "no workflow uses an action"
actions=0
while IFS= read -r use; do
  file=${use%%:*} action=${use##*uses: }
  name=${action%@*} major=${action##*@v}
  least=${minimum_versions#* "$name"@}
  [[ $least != "$minimum_versions" ]] || fail "${file##*/}: $action is not an action these checks know"
  least=${least%% *}
  [[ $major =~ ^[0-9]+$ ]] && ((major >= least)) || fail "${file##*/}: $action, older than $name@v$least"
  actions=$((actions + 1))
done <<<"$uses"
version=$(bash "$root/scripts/version.sh")
tarball="tolvane-bridge-$version-macos-universal.tar.gz"
release_dry=$(bash "$root/scripts/release-macos.sh" --dry-run "v$version" release) ||
  fail "scripts/release-macos.sh refuses the tag v$version"
grep -qE '^bash [^ ]*/scripts/cross-macos\.sh ' <<<"$release_dry" || fail "scripts/release-macos.sh does not build with cross-macos.sh"
grep -qxF "(cd release && sha256sum $tarball >$tarball.sha256)" <<<"$release_dry" ||
  fail "scripts/release-macos.sh does not write release/$tarball.sha256: $release_dry"
if bash "$root/scripts/release-macos.sh" --dry-run "v$version.1" release >/dev/null 2>&1; then
  fail "scripts/release-macos.sh takes the tag v$version.1 for version $version"
fi
grep -qF "shasum -a 256 -c $tarball.sha256" "$root/README.md" || fail "the README does not check $tarball.sha256 with shasum"
echo "workflow: macos-15 and macos-15-intel, checkout@v5, a timeout, $python_formula, the logs kept on failure;" \
  "$actions actions used in the workflows, none older than $(xargs <<<"$minimum_versions");" \
  "the user run selects $as_user of $all tests, the sudo run $as_root, and both run;" \
  "release: for v$version, $tarball and its .sha256"
