#!/usr/bin/env bash
# What can be checked here of the weekly workflow that runs the peer tests
# against the newest agents in the npm registry: it runs on a weekly schedule
# (and by hand), in Debian 12 as the set-up expects, with a timeout, git
# installed before the checkout (without git the checkout fetches an archive,
# not a repository), and it runs scripts/test-newest-agents.sh and keeps the
# suites' logs whatever they found, with the upload action the other
# workflows use (tests/ci/check_workflow.sh); that script's dry run runs both
# suites for both agents, from a lock directory of its own that the tests
# read, naming test classes that exist.
# Usage: check_newest_agents_workflow.sh SOURCE_DIR
set -euo pipefail
root=$1
workflow="$root/.github/workflows/newest-agents.yml"
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -f $workflow ]] || fail "no $workflow"

schedules=$(sed -n 's/^ *- cron: "\(.*\)"$/\1/p' "$workflow")
[[ -n $schedules && $(wc -l <<<"$schedules") -eq 1 ]] || fail "not one cron schedule: '$schedules'"
read -r minute hour day month weekday extra <<<"$schedules"
[[ -z ${extra:-} && $minute =~ ^[0-9]+$ && $hour =~ ^[0-9]+$ ]] || fail "cron '$schedules': not five fields"
((10#$minute < 60 && 10#$hour < 24)) || fail "cron '$schedules': no such time"
[[ $day == "*" && $month == "*" && $weekday =~ ^[0-6]$ ]] || fail "cron '$schedules': not once a week"
grep -qE '^  workflow_dispatch:$' "$workflow" || fail "it cannot be started by hand (workflow_dispatch)"
grep -qE '^    container: debian:12$' "$workflow" || fail "not in Debian 12, the platform of the set-up"
grep -qE '^    timeout-minutes: [0-9]+$' "$workflow" || fail "the job has no timeout-minutes (a hang would run for six hours)"
checkout=$(grep -nE '^      - uses: actions/checkout@v5$' "$workflow" | cut -d: -f1 || true)
[[ -n $checkout ]] || fail "checkout: not actions/checkout@v5"
git_install=$(grep -nE '^        run: apt-get update -qq && apt-get install .* git$' "$workflow" | cut -d: -f1 || true)
if [[ -z $git_install ]] || ((git_install > checkout)); then fail "git is not installed before the checkout"; fi
grep -qE '^        run: bash scripts/test-newest-agents.sh$' "$workflow" ||
  fail "the workflow does not run scripts/test-newest-agents.sh"
logs=$(sed -n '/^ *- name: The suites. logs$/,/^ *- /p' "$workflow")
grep -qE '^ +if: always\(\)$' <<<"$logs" || fail "no step that keeps the suites' logs whatever they found"
grep -qE '^ +uses: actions/upload-artifact@v([6-9]|[1-9][0-9])$' <<<"$logs" ||
  fail "the suites' logs are not uploaded with actions/upload-artifact@v6 or later (Node 24)"
grep -qE '^ +path: build/newest-agents/logs/$' <<<"$logs" || fail "the logs step does not keep build/newest-agents/logs/"
grep -qF 'work=${TOLVANE_NEWEST_DIR:-"$root/build/newest-agents"}' "$root/scripts/test-newest-agents.sh" ||
  fail "scripts/test-newest-agents.sh does not write under build/newest-agents"

dry=$(bash "$root/scripts/test-newest-agents.sh" --dry-run)
runs=$(grep -c '^run: ' <<<"$dry" || true)
((runs == 4)) || fail "the dry run runs $runs suites, not both suites for both agents:
$dry"
for suite in test_peers.py test_interactive.py; do
  for class in ClaudeCode Codex; do
    line=$(grep -E "^run: .* tests/peers/$suite -v $class$" <<<"$dry") || fail "no run of $suite $class"
    [[ $line == *"PEERS_SET=newest "* ]] || fail "$suite $class: not the newest agents' scenarios"
    lock=$(sed -n 's/.*PEERS_LOCK_DIR=\([^ ]*\) .*/\1/p' <<<"$line")
    [[ -n $lock && $lock != "$root/tests/peers" ]] || fail "$suite $class: the pinned lock files"
    grep -qE "^class $class\(" "$root/tests/peers/$suite" || fail "no class $class in tests/peers/$suite"
  done
done
grep -q 'os.environ.get("PEERS_LOCK_DIR")' "$root/tests/peers/test_peers.py" ||
  fail "the peer tests do not read PEERS_LOCK_DIR"
grep -qE '^  agents\) packages=' "$root/scripts/install-deps.sh" || fail "scripts/install-deps.sh has no agents set"
echo "newest-agents workflow: weekly ($schedules), in debian:12, a timeout; the dry run runs $runs suites"
