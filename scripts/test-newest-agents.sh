#!/usr/bin/env bash
# The peer tests, non-interactive (tests/peers/test_peers.py) and
# interactive (tests/peers/test_interactive.py), against the newest Claude
# Code and Codex in the npm registry instead of the versions pinned in
# tests/peers/: each agent's tests run on their own, and the report names the
# version, the suite and each test that failed with its first error line.
# The agents go into a directory of their own (never the build tree's pinned
# ones, never globally); the program is built there too unless
# TOLVANE_BRIDGE_BINARY names one.
#
# Usage: test-newest-agents.sh [--claude-code VERSION] [--codex VERSION]
#                              [--only claude-code|codex] [--dry-run]
#   VERSION: a version or a tag of the npm registry (default: latest), to
#            check one release before the README's range is widened to it;
#   --dry-run: print what would run, resolving and installing nothing.
# TOLVANE_NEWEST_DIR: the working directory (default: build/newest-agents);
# TOLVANE_JOBS: build jobs (default: the number of processors).
# Exit status: 0 when every suite passed, 1 when one failed, 2 when the
# agents or the program could not be had.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${TOLVANE_NEWEST_DIR:-"$root/build/newest-agents"}
wanted_claude=latest
wanted_codex=latest
only=
dry_run=0
while (($# > 0)); do
  case $1 in
    --claude-code) wanted_claude=${2:?--claude-code needs a version}; shift 2 ;;
    --codex) wanted_codex=${2:?--codex needs a version}; shift 2 ;;
    --only) only=${2:?--only needs claude-code or codex}; shift 2 ;;
    --dry-run) dry_run=1; shift ;;
    *)
      echo "usage: test-newest-agents.sh [--claude-code VERSION] [--codex VERSION] [--only claude-code|codex] [--dry-run]" >&2
      exit 64
      ;;
  esac
done
case $only in
  "" | claude-code | codex) ;;
  *) echo "--only: '$only': expected claude-code or codex" >&2; exit 64 ;;
esac

# Each agent: its package, the class of its tests in both suites, its name.
packages=(@anthropic-ai/claude-code @openai/codex)
classes=(ClaudeCode Codex)
names=("Claude Code" Codex)
tools=(claude-code codex)
wanted=("$wanted_claude" "$wanted_codex")
suites=(test_peers.py test_interactive.py)
suite_names=(non-interactive interactive)

pinned() { sed -n "s|^ *\"$1\": \"\\([^\"]*\\)\".*|\\1|p" "$root/tests/peers/package.json"; }

if ((dry_run)); then
  for index in 0 1; do
    [[ -z $only || $only == "${tools[index]}" ]] || continue
    echo "npm view ${packages[index]}@${wanted[index]} version (pinned: $(pinned "${packages[index]}"))"
  done
  echo "install: $work/lock/package.json, npm install --package-lock-only, npm ci into $work/agents"
  for suite in 0 1; do
    for index in 0 1; do
      [[ -z $only || $only == "${tools[index]}" ]] || continue
      echo "run: PEERS_SET=newest PEERS_LOCK_DIR=$work/lock PEERS_DIR=$work/agents" \
        "python3 tests/peers/${suites[suite]} -v ${classes[index]}"
    done
  done
  exit 0
fi

# shellcheck source=find-python.sh
source "$root/scripts/find-python.sh"
find_python || exit 2
bash "$root/scripts/install-deps.sh" agents || exit 2
mkdir -p "$work/lock" "$work/logs"

# The versions: exact ones, resolved in the registry now.
versions=()
for index in 0 1; do
  version=$(npm view "${packages[index]}@${wanted[index]}" version 2>"$work/logs/npm-view.log" | tail -1)
  if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]]; then
    echo "the npm registry gave no version of ${packages[index]}@${wanted[index]}:" >&2
    cat "$work/logs/npm-view.log" >&2
    exit 2
  fi
  versions+=("$version")
done
echo "== the agents: ${names[0]} ${versions[0]} (pinned: $(pinned "${packages[0]}")), ${names[1]} ${versions[1]} (pinned: $(pinned "${packages[1]}"))"

# Their lock file, written by npm from the registry as it is today; the
# tests install from it with npm ci, as they do from the pinned one.
cat >"$work/lock/package.json" <<EOF
{
  "name": "tolvane-bridge-peer-tests-newest-agents",
  "private": true,
  "description": "The newest agents, for scripts/test-newest-agents.sh.",
  "dependencies": {
    "${packages[0]}": "${versions[0]}",
    "${packages[1]}": "${versions[1]}"
  }
}
EOF
rm -f "$work/lock/package-lock.json"
if ! (cd "$work/lock" && npm install --package-lock-only --ignore-scripts --no-audit --no-fund) \
  >"$work/logs/npm-lock.log" 2>&1; then
  echo "npm could not resolve these versions:" >&2
  tail -20 "$work/logs/npm-lock.log" >&2
  exit 2
fi
# A lock that npm ci refuses: a platform package a version names that the
# registry does not hold (as some Codex releases have no macOS build).
if ! (cd "$work/lock" && npm ci --dry-run --ignore-scripts --no-audit --no-fund) >"$work/logs/npm-check.log" 2>&1; then
  echo "these versions cannot be installed as the tests install them (npm ci):" >&2
  grep -E "Missing: |in sync" "$work/logs/npm-check.log" >&2
  exit 2
fi

binary=${TOLVANE_BRIDGE_BINARY:-}
if [[ -z $binary ]]; then
  echo "== building the program into $work/build"
  jobs=${TOLVANE_JOBS:-$(getconf _NPROCESSORS_ONLN)}
  if ! { cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF &&
    cmake --build "$work/build" -j"$jobs"; } >"$work/logs/build.log" 2>&1; then
    tail -20 "$work/logs/build.log" >&2
    echo "the program did not build (see $work/logs/build.log)" >&2
    exit 2
  fi
  binary=$work/build/tolvane-bridge
fi

# One suite of one agent; its result and failures go to the report.
report=()
failed=0
run() {
  local suite=$1 index=$2
  local label="${names[index]} ${versions[index]}, ${suite_names[suite]}"
  local log="$work/logs/${tools[index]}-${suite_names[suite]}.log"
  echo "== $label (${suites[suite]} ${classes[index]}; log: $log)"
  (cd "$root/tests/peers" && TOLVANE_BRIDGE_BINARY=$binary PEERS_SET=newest PEERS_LOCK_DIR=$work/lock \
    PEERS_DIR=$work/agents "$python" "${suites[suite]}" -v "${classes[index]}") >"$log" 2>&1
  local status=$?
  local ran
  ran=$(sed -n 's/^Ran \([0-9]*\) tests\{0,1\} in .*/\1/p' "$log" | tail -1)
  if ((status == 0)) && grep -q '^OK' "$log"; then
    local tests=tests
    [[ $ran == 1 ]] && tests="test"
    report+=("$label: passed ($ran $tests)")
    return
  fi
  failed=1
  if [[ -z $ran ]]; then
    report+=("$label: did not run (exit status $status):")
    while IFS= read -r line; do report+=("    $line"); done < <(tail -5 "$log")
    return
  fi
  report+=("$label: FAILED")
  # Each failed test (with its subtest), then the first line of its error.
  while IFS= read -r line; do report+=("$line"); done < <(awk '
    /^(FAIL|ERROR): test[A-Za-z0-9_]* \(/ { print "  " $0; want = 1; next }
    want && /^[A-Za-z_.]*(Error|Exception|Failed)(: |$)/ { print "    " substr($0, 1, 400); want = 0 }' "$log")
}
for suite in 0 1; do
  for index in 0 1; do
    [[ -z $only || $only == "${tools[index]}" ]] || continue
    run "$suite" "$index"
  done
done

echo
echo "== report: the newest agents against the peer tests"
printf '%s\n' "${report[@]}"
echo "logs: $work/logs/"
exit "$failed"
