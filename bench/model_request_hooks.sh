#!/usr/bin/env bash
# What Codex's two hooks around every model request (PreModelRequest and
# PostModelRequest) cost the agent: the pinned Codex of tests/peers runs
# one-request turns (`codex exec`, the mock model server of the peer tests
# on 127.0.0.1) through a prepared launcher's hooks, with all nine and with
# the two left out, interleaved (A B, B A, ...). A turn's time is the
# bridge's own record of it: from the started record (UserPromptSubmit) to
# the resultReady one (Stop), so that the agent's start and end are not in it.
#
# Usage: bash bench/model_request_hooks.sh [PAIRS]   (default 40)
# Needs the npm registry once: the agent is installed into build/bench-agents.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pairs=${1:-40}

BUILD_DIR="$root/build/bench" bash "$root/scripts/build.sh" -DTOLVANE_BUILD_TESTS=OFF
agents="$root/build/bench-agents"
mkdir -p "$agents"
cp "$root/tests/peers/package.json" "$root/tests/peers/package-lock.json" "$agents/"
[[ -x $agents/node_modules/.bin/codex ]] || (cd "$agents" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-model-hooks.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/build/bench/tolvane-bridge" "$work/tolvane-bridge"

python3 - "$root" "$work" "$agents/node_modules/.bin/codex" "$pairs" <<'PY'
import json, os, shlex, statistics, subprocess, sys, tempfile, time
root, work, codex, pairs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sys.path.insert(0, os.path.join(root, "tests", "peers"))
from test_peers import codex_trust, event_records, start_mock  # noqa: E402

mock, port = start_mock(work, "text", lifetime=24 * 3600, max_requests=10**9)
os.makedirs(os.path.join(work, "project"))
home = os.path.join(work, "codex-home")
os.makedirs(home)
env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": work, "LANG": "C.UTF-8", "CODEX_HOME": home,
       "MOCK_KEY": "mock-key", "TOLVANE_EVENT_DIR": os.path.join(work, "base", "events")}
launcher = subprocess.run([os.path.join(work, "tolvane-bridge"), "prepare", "codex", "--project",
                           os.path.join(work, "project"), "--tool-path", codex], env=env, capture_output=True,
                          text=True, check=True).stdout.strip()
with open(launcher, encoding="utf-8") as f:
    nine = shlex.split(next(line for line in f if line.startswith("exec ")))[2:]
seven = []
for flag, value in zip(nine[::2], nine[1::2]):
    if "ModelRequest=" not in value:
        seven += [flag, value]
assert len(nine) == 18 and len(seven) == 14
with open(os.path.join(home, "config.toml"), "w") as f:
    f.write(codex_trust(nine))  # the seven's tables are among the nine's
provider = (f'model_providers.mock={{name="mock",base_url="http://127.0.0.1:{port}/v1",wire_api="responses",'
            'env_key="MOCK_KEY"}')


def turn(hooks):
    """One turn of one model request: ms from started to resultReady, and the whole run's."""
    events = tempfile.mkdtemp(dir=work) + "/events"
    started = time.monotonic()
    subprocess.run([codex, "exec", "--skip-git-repo-check", "-c", provider, "-c", 'model_provider="mock"', "-c",
                    'model="mock-model"', *hooks, "Say hello."], cwd=os.path.join(work, "project"),
                   env=dict(env, TOLVANE_EVENT_DIR=events), capture_output=True, check=True, timeout=120)
    whole = (time.monotonic() - started) * 1000
    stamps = {r["event"]: r["timestamp"] for r in event_records(events)}
    ms = lambda stamp: int(stamp[11:13]) * 3600000 + int(stamp[14:16]) * 60000 + float(stamp[17:23]) * 1000  # noqa
    return ms(stamps["resultReady"]) - ms(stamps["started"]), whole


times = {"nine": [], "seven": []}
try:
    turn(nine), turn(seven)  # warm the caches
    for index in range(pairs):
        order = [("nine", nine), ("seven", seven)]
        for name, hooks in order if index % 2 == 0 else order[::-1]:
            times[name].append(turn(hooks))
finally:
    mock.kill()
print(f"Codex {subprocess.run([codex, '--version'], capture_output=True, text=True).stdout.strip()}, "
      f"{pairs} interleaved pairs of one-request turns; medians in ms (quartiles)")
for label, index in (("turn (started to resultReady)", 0), ("whole codex exec run", 1)):
    row = []
    for name in ("seven", "nine"):
        values = [t[index] for t in times[name]]
        q = statistics.quantiles(values, n=4)
        row.append(f"{name} hooks {statistics.median(values):7.1f} ({q[0]:.1f} to {q[2]:.1f})")
    print(f"  {label:32} " + "   ".join(row))
extra = [a[0] - b[0] for a, b in zip(times["nine"], times["seven"])]
print(f"turn time added by PreModelRequest and PostModelRequest, median of the pairs' differences: "
      f"{statistics.median(extra):.1f} ms per model request ({statistics.median(extra) / 2:.1f} ms per hook run)")
PY
