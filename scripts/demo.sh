#!/usr/bin/env bash
# The main job, end to end: build, prepare a launcher for each agent with a
# stand-in agent, run the launchers under zsh so a short scripted session
# flows through the hook command, and print the recorded events.
#
# Everything lives in a fresh directory under $TMPDIR (or /tmp), left in
# place so that the files can be looked at afterwards, unless
# TOLVANE_EVENT_DIR is set: then the events (and the launchers and state
# beside them) go there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh" demo
# shellcheck source=find-python.sh
source "$root/scripts/find-python.sh"
find_python || exit 1
echo "python: $python ($("$python" -c 'import platform; print(platform.python_version())'))"
BUILD_DIR="$root/build/demo" bash "$root/scripts/build.sh" -DTOLVANE_BUILD_TESTS=OFF
bridge="$root/build/demo/tolvane-bridge"

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-demo.XXXXXX")
# The stand-in agent, as a launcher starts an agent: one file, which runs it
# with that Python whatever PATH holds.
agent="$work/stand-in-agent"
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
printf '#!/bin/sh\nexec %s %s "$@"\n' "$(quote "$python")" "$(quote "$root/scripts/stand_in_agent.py")" >"$agent"
chmod 0755 "$agent"
if [[ -z ${TOLVANE_EVENT_DIR:-} ]]; then
  export TOLVANE_EVENT_DIR="$work/Tolvane/events"
fi
project="$work/demo project"
mkdir -p "$project"

task=$("$python" -c 'import uuid; print(uuid.uuid4())')
for tool in codex claude-code; do
  launch=$("$python" -c 'import uuid; print(uuid.uuid4())')
  launcher=$("$bridge" prepare "$tool" --task "$task" --launch-id "$launch" \
    --project "$project" --tool-path "$agent")
  echo "prepared: $launcher"
  zsh "$launcher"
done

echo
echo "events recorded in $TOLVANE_EVENT_DIR:"
"$python" "$root/scripts/show_events.py" "$TOLVANE_EVENT_DIR"
echo
echo "The events, the session state and the launchers stay in $(dirname "$TOLVANE_EVENT_DIR");"
echo "the demo's project is $project. To remove everything the demo made:"
echo "  rm -rf '$work'"
