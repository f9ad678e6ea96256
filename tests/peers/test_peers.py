"""The real agents, offline, drive the bridge through prepared launchers.

Pinned versions of Claude Code and Codex are installed with npm into a
directory of the test's own (PEERS_DIR), never globally and never into a home
directory: PEERS_SET "newest" (package.json and package-lock.json beside this
file) or "oldest" (oldest/: the oldest versions the README calls fully
supported), each with the scenarios that version can be driven through
non-interactively; or "cut-short" (cut-short/: a Claude Code that ends its
StopFailure hook moments after starting it), with that one scenario. Each scenario
starts the mock model server of mock_model.py on 127.0.0.1, prepares a
launcher whose --tool-path is a small wrapper that adds the non-interactive
arguments and execs the real agent with the launcher's arguments, runs the
launcher under zsh with a fresh HOME and TMPDIR, and checks the event files.
"""
import collections
import datetime
import hashlib
import json
import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tomllib
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The demo's own reader of an events directory, in the reading guide's order.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts"))
from show_events import event_records  # noqa: E402
BINARY = os.environ.get("TOLVANE_BRIDGE_BINARY", "")
PEERS_DIR = os.environ.get("PEERS_DIR", os.path.join(HERE, "node_modules-install"))
PEERS_SET = os.environ.get("PEERS_SET", "newest")
# PEERS_LOCK_DIR: other lock files for the set, such as those that
# scripts/test-newest-agents.sh writes for the newest agents in the registry.
LOCK_DIR = os.environ.get("PEERS_LOCK_DIR") or (HERE if PEERS_SET == "newest" else os.path.join(HERE, PEERS_SET))
# What each set can be driven through without a terminal. Claude Code before
# 2.1.302 asks for no approval in print mode (auto mode, or the tool is
# denied before PermissionRequest fires); Codex before 0.173 runs `codex
# exec` with the approval policy "never". Both ask interactively.
APPROVALS_IN_PRINT_MODE = PEERS_SET == "newest"
# Codex fires PreModelRequest and PostModelRequest from 0.164.0 (and gives
# the attempt from 0.171.0); the oldest set skips both without a word.
MODEL_REQUEST_HOOKS = PEERS_SET == "newest"
TASK = "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"
LAUNCH = "0b7e4c2a-9d31-4f6e-8a15-c2d9e07f4b38"
UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
AGENT_TIMEOUT = 90


def install_agents():
    """npm ci of the pinned lock file into PEERS_DIR, unless it is already there."""
    os.makedirs(PEERS_DIR, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copyfile(os.path.join(LOCK_DIR, name), os.path.join(PEERS_DIR, name))
    marker = os.path.join(PEERS_DIR, "node_modules", ".installed-lock")
    with open(os.path.join(LOCK_DIR, "package-lock.json"), "rb") as lock:
        wanted = hashlib.sha256(lock.read()).hexdigest()
    if os.path.exists(marker) and read_text(marker) == wanted:
        return
    # --ignore-scripts: the packages' install scripts are not needed to run
    # the agents and are not run unchecked.
    completed = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--ignore-scripts"], cwd=PEERS_DIR,
                               capture_output=True, text=True, timeout=900, check=False)
    if completed.returncode != 0:
        raise RuntimeError("could not install the pinned agents from the npm registry "
                           f"(npm ci exited {completed.returncode}):\n{completed.stderr[-2000:]}")
    with open(marker, "w") as f:
        f.write(wanted)


def claude_binary():
    # The native binary of the platform package itself: the main package's
    # bin entry is only a stub until its install script (not run) links it.
    machine = {"x86_64": "x64", "amd64": "x64", "aarch64": "arm64", "arm64": "arm64"}[platform.machine().lower()]
    system = "darwin" if sys.platform == "darwin" else "linux"
    return os.path.join(PEERS_DIR, "node_modules", "@anthropic-ai", f"claude-code-{system}-{machine}", "claude")


def codex_binary():
    return os.path.join(PEERS_DIR, "node_modules", ".bin", "codex")


def snake(event):
    return re.sub(r"(?<!^)([A-Z])", r"_\1", event).lower()


def codex_trust(arguments):
    """The config.toml a user's "/hooks" trust leaves for the session-flag
    hooks the launcher passed: one table per event with the hash of the
    handler as Codex computes it."""
    tables = []
    for index, argument in enumerate(arguments[:-1]):
        if argument != "-c" or not arguments[index + 1].startswith("hooks."):
            continue
        for event, entries in tomllib.loads(arguments[index + 1])["hooks"].items():
            handler = entries[0]["hooks"][0]
            canonical = {"event_name": snake(event), "hooks": [
                {"async": False, "command": handler["command"], "timeout": handler["timeout"],
                 "type": handler["type"]}]}
            text = json.dumps(canonical, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
            tables.append(f'[hooks.state."/<session-flags>/config.toml:{snake(event)}:0:0"]\n'
                          f'trusted_hash = "sha256:{hashlib.sha256(text.encode()).hexdigest()}"\n')
    return "\n".join(tables)


def start_mock(root, scenario, arguments=(), lifetime=180, max_requests=60):
    """The mock model server for `scenario`, logging to root/mock.log; returns the process and its port."""
    port_file = os.path.join(root, "port")
    mock = subprocess.Popen(
        [sys.executable, os.path.join(HERE, "mock_model.py"), "--scenario", scenario, "--port-file", port_file,
         "--log", os.path.join(root, "mock.log"), "--max-requests", str(max_requests), "--lifetime", str(lifetime),
         "--stall", "60", *arguments], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while not os.path.exists(port_file):
        if time.monotonic() > deadline or mock.poll() is not None:
            raise RuntimeError("the mock model server did not start")
        time.sleep(0.02)
    return mock, int(read_text(port_file))


class Session:
    """One scenario: a mock server, a prepared launcher, a run, its files."""

    def __init__(self, tool, scenario, prompt, trust=True, mock_arguments=(), provider=""):
        self.tool, self.scenario, self.prompt, self.trust = tool, scenario, prompt, trust
        # Codex's model provider settings beyond the mock's address.
        self.provider = provider
        self.tmp = tempfile.TemporaryDirectory(prefix="tolvane-peers-")
        root = os.path.realpath(self.tmp.name)
        self.root = root
        # A space and an apostrophe: the launcher must quote the project path.
        self.project = os.path.join(root, "peer project's dir")
        self.events = os.path.join(root, "base", "events")
        for directory in ("home", "tmp", "codex-home", "peer project's dir"):
            os.makedirs(os.path.join(root, directory))
        self.mock_log = os.path.join(root, "mock.log")
        self.mock, self.port = start_mock(root, scenario, mock_arguments)

    def close(self):
        self.mock.kill()
        self.mock.wait()
        self.tmp.cleanup()

    def wrapper(self):
        path = os.path.join(self.root, "agent-wrapper")
        received = os.path.join(self.root, "received-arguments")
        if self.tool == "claude-code":
            body = f'exec {q(claude_binary())} -p {q(self.prompt)} "$@"\n'
        else:
            provider = (f'model_providers.mock={{name="mock",base_url="http://127.0.0.1:{self.port}/v1",'
                        f'wire_api="responses",env_key="MOCK_KEY"{self.provider}}}')
            trust = "--trust" if self.trust else "--no-trust"
            body = (f'{q(sys.executable)} {q(os.path.join(HERE, "test_peers.py"))} {trust} {q(received)} '
                    f'> "$CODEX_HOME/config.toml"\n'
                    f'exec {q(codex_binary())} exec --skip-git-repo-check -c {q(provider)} '
                    f'-c \'model_provider="mock"\' -c \'model="mock-model"\' "$@" {q(self.prompt)}\n')
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\n# Records what the launcher passed, then starts the real agent.\n'
                    f'printf "%s\\0" "$@" > {q(received)}\n{body}')
        os.chmod(path, 0o700)
        return path

    def environment(self):
        return agent_environment(self.tool, self.root, self.port, self.events)

    def prepare(self):
        completed = subprocess.run(
            [BINARY, "prepare", self.tool, "--task", TASK, "--launch-id", LAUNCH, "--project", self.project,
             "--tool-path", self.wrapper()], env=self.environment(), capture_output=True, text=True, timeout=30)
        assert completed.returncode == 0, completed.stderr
        return completed.stdout.strip()

    def run(self, interrupt_when_held=None):
        launcher = self.prepare()
        launched = time.time()
        agent = subprocess.Popen(["zsh", launcher], env=self.environment(), cwd=self.root,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        if interrupt_when_held is not None:
            # Wait until the mock holds the reply open (its log says so once
            # the reply's first part is sent), then press Ctrl-C.
            deadline = time.monotonic() + AGENT_TIMEOUT
            while self.held_open() < interrupt_when_held and time.monotonic() < deadline:
                time.sleep(0.05)
            # The agent gives no sign that it has read that first part (run
            # without a terminal it prints the reply only once it is whole):
            # a second for it to take it in.
            time.sleep(1.0)
            os.killpg(agent.pid, signal.SIGINT)
        try:
            output, _ = agent.communicate(timeout=AGENT_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(agent.pid, signal.SIGKILL)
            output, _ = agent.communicate()
            raise AssertionError(f"{self.tool} did not finish within {AGENT_TIMEOUT} s:\n{output.decode()[-2000:]}")
        self.output = output.decode(errors="replace")
        self.launcher = launcher
        records = self.records()
        idle = [record for record in records if record["event"] == "idle"]
        if idle:
            print(f"measured, {self.tool} ({PEERS_SET}), {self.scenario}: idle "
                  f"{seconds(idle[0]['timestamp']) - launched:.2f} s after the launcher started", file=sys.stderr)
        return records

    def requests(self):
        if not os.path.exists(self.mock_log):
            return 0
        return sum(1 for line in read_text(self.mock_log).splitlines()
                   if '"/v1/' in line and "count_tokens" not in line)

    def held_open(self):
        """How many replies the mock holds open, part sent."""
        if not os.path.exists(self.mock_log):
            return 0
        return sum(1 for line in read_text(self.mock_log).splitlines() if '"held_open"' in line)

    def records(self):
        return event_records(self.events)

    def state(self):
        directory = os.path.join(self.root, "base", "bridge-state")
        states = [name for name in os.listdir(directory) if name.endswith(".json")]
        assert len(states) == 1, states
        with open(os.path.join(directory, states[0]), encoding="utf-8") as f:
            return json.load(f)


def agent_environment(tool, root, port, events=None):
    """The environment an agent runs in under the tests: a fresh HOME and
    TMPDIR below `root`, the mock model server at `port`, and the events
    directory when the bridge is to record."""
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": os.path.join(root, "home"),
           "TMPDIR": os.path.join(root, "tmp"), "LANG": "C.UTF-8", "SHELL": "/bin/sh"}
    if events is not None:
        env["TOLVANE_EVENT_DIR"] = events
    if tool == "claude-code":
        env.update(ANTHROPIC_BASE_URL=f"http://127.0.0.1:{port}", ANTHROPIC_API_KEY="mock-key",
                   DISABLE_TELEMETRY="1", CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC="1",
                   DISABLE_AUTOUPDATER="1", DISABLE_ERROR_REPORTING="1", CLAUDE_CODE_MAX_RETRIES="0")
    else:
        env.update(CODEX_HOME=os.path.join(root, "codex-home"), MOCK_KEY="mock-key")
    return env


def seconds(timestamp):
    """A record's timestamp as seconds since the epoch, as time.time() gives them."""
    moment = datetime.datetime.strptime(timestamp, "%Y-%m-%dT%H:%M:%S.%fZ")
    return moment.replace(tzinfo=datetime.timezone.utc).timestamp()


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def q(text):
    return "'" + text.replace("'", "'\\''") + "'"


class PeerTestCase(unittest.TestCase):
    tool = None

    def check_records(self, session, records, words):
        self.assertEqual([r["event"] for r in records], words, session.output[-3000:])
        turn = None
        for record in records:
            self.assertEqual(record["tool"], self.tool)
            self.assertEqual(record["source"], "codex-hook" if self.tool == "codex" else "claude-hook")
            self.assertEqual(record["taskID"], TASK.upper())
            self.assertEqual(record["launchID"], LAUNCH.upper())
            self.assertEqual(record["projectKey"], session.project)
            if self.tool == "codex":
                self.assertEqual(record["returnURL"], "codex://threads/" + record["sessionID"])
            else:
                self.assertNotIn("returnURL", record)
            if record["event"] == "idle":
                self.assertEqual(record["roundID"], "session")
            else:
                # Every later event belongs to the one turn of the run.
                self.assertRegex(record["roundID"], UUID)
                turn = turn or record["roundID"]
                self.assertEqual(record["roundID"], turn)
        self.assertEqual(len({r["sessionID"] for r in records}), 1)

    def check_scenarios(self, scenarios):
        """One run per scenario: its records' words, the state's waitSequence,
        and where a row says so the model requests made, the agent's output
        and the reply held open that Ctrl-C interrupts."""
        for row in scenarios:
            if row.name == "tool-ask" and not APPROVALS_IN_PRINT_MODE:
                continue
            with self.subTest(scenario=row.name):
                session = Session(self.tool, row.name, row.prompt)
                try:
                    self.check_records(session, session.run(interrupt_when_held=row.interrupt), row.words)
                    self.assertEqual(session.state()["waitSequence"], row.waits)
                    if row.requests is not None:
                        self.assertEqual(session.requests(), row.requests)
                    for text in row.output:
                        self.assertIn(text, session.output)
                finally:
                    session.close()


# A scenario of one run: the mock's scenario, the prompt, the record words,
# the final waitSequence; the model requests it makes (None: not counted),
# texts the agent's output holds, and after how many replies held open it
# gets Ctrl-C (None: never).
Scenario = collections.namedtuple("Scenario", "name prompt words waits requests output interrupt",
                                  defaults=(None, (), None))


class ClaudeCode(PeerTestCase):
    tool = "claude-code"

    def test_scenarios(self):
        self.check_scenarios([
            Scenario("text", "Say hello.", ["idle", "started", "resultReady", "disconnected"], 0, requests=1),
            # The tool runs without asking; its PostToolUse ends at the resume gate.
            Scenario("tool-auto", "Run echo hi.", ["idle", "started", "resultReady", "disconnected"], 0, requests=2),
            # Outside the project: the agent asks (and, in -p, is refused).
            Scenario("tool-ask", "Touch a file in /tmp.",
                     ["idle", "started", "needsInput", "resultReady", "disconnected"], 1, requests=2),
        ])

    def test_api_failure_is_recorded_every_time(self):
        # Claude Code does not wait for the StopFailure hook before it exits:
        # the run must be quick enough to be recorded every time.
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                session = Session(self.tool, "api-error", "Say hello.")
                try:
                    self.check_records(session, session.run(), ["idle", "started", "failed", "disconnected"])
                finally:
                    session.close()

    def test_plugin_validates(self):
        session = Session(self.tool, "text", "Say hello.")
        try:
            launcher = session.prepare()
            plugin = os.path.join(os.path.dirname(launcher), "tolvane-status-plugin")
            completed = subprocess.run([claude_binary(), "plugin", "validate", plugin], env=session.environment(),
                                       cwd=session.root, capture_output=True, text=True, timeout=AGENT_TIMEOUT)
            self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
            self.assertIn("Validation passed", completed.stdout)
            if PEERS_SET != "newest":
                return  # older versions validate without listing what the plugin provides
            provided = re.findall(r"hooks: (\w+)", completed.stdout)
            self.assertEqual(sorted(provided), sorted(["SessionStart", "UserPromptSubmit", "PermissionRequest",
                                                       "PostToolUse", "Elicitation", "Notification", "Stop",
                                                       "StopFailure", "SessionEnd"]), completed.stdout)
        finally:
            session.close()


def hook_runs_left(binary):
    """How many processes run `binary`: the hook runs an agent left behind when it exited."""
    target, count = os.path.realpath(binary), 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            count += os.readlink(f"/proc/{pid}/exe") == target
        except OSError:
            pass  # gone meanwhile, or not ours to read
    return count


class BusyDisk:
    """A writer that flushes 32 MiB at a time to a file of its own until the block ends (at most 10 minutes)."""

    def __enter__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tolvane-busy-")
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.write, daemon=True)
        self.thread.start()
        return self

    def write(self):
        block, deadline = b"\0" * (1 << 20), time.monotonic() + 600
        while not self.stop.is_set() and time.monotonic() < deadline:
            with open(os.path.join(self.tmp.name, "busy"), "wb") as f:
                for _ in range(32):
                    f.write(block)
                f.flush()
                os.fsync(f.fileno())

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join()
        self.tmp.cleanup()


class ClaudeCodeCutShort(PeerTestCase):
    """A Claude Code that ends its StopFailure hook's process group with
    SIGTERM some 15 to 30 ms after starting it, as it exits after a failed
    model request (tests/peers/cut-short). A run on an idle machine has
    recorded by then; on a busy one it may not have, so the disk is kept
    busy meanwhile. Whatever the moment of the SIGTERM, the run records its
    event with its state or changes nothing: the state never names an event
    whose record is missing, and no temporary file stays."""
    tool = "claude-code"
    SESSIONS = 16

    def test_a_failure_cut_short_records_with_its_state_or_not_at_all(self):
        landed = {"failed": 0, "disconnected": 0}
        with BusyDisk():
            for attempt in range(self.SESSIONS):
                with self.subTest(attempt=attempt):
                    session = Session(self.tool, "api-error", "Say hello.")
                    try:
                        session.run()
                        # The cut run may go on after the shell the agent
                        # started it with has ended (it holds its signals
                        # until both writes are done), and the agent may
                        # exit before its SessionEnd run ends.
                        deadline = time.monotonic() + 20
                        while hook_runs_left(BINARY) and time.monotonic() < deadline:
                            time.sleep(0.01)
                        records = session.records()
                        words = [r["event"] for r in records]
                        # The turn's failure and the session's end are
                        # started nearly together, and either may be
                        # recorded first (docs/reading-events.md).
                        self.assertEqual(words[:2], ["idle", "started"], session.output[-3000:])
                        self.assertLessEqual(set(words[2:]), {"failed", "disconnected"})
                        self.assertEqual(len(words[2:]), len(set(words[2:])), words)
                        self.check_records(session, records, words)
                        state = session.state()
                        self.assertIn(state["lastEvent"], words, "the state names an event whose record is missing")
                        left = [name for directory in (session.events, os.path.join(session.root, "base", "bridge-state"))
                                for name in os.listdir(directory) if name.endswith(".tmp")]
                        self.assertEqual(left, [])
                        for word in landed:
                            landed[word] += word in words
                    finally:
                        session.close()
        print(f"\ncut short: {self.SESSIONS} sessions with a failed model request on a busy disk: `failed` recorded in "
              f"{landed['failed']}, `disconnected` in {landed['disconnected']}", file=sys.stderr)


class Codex(PeerTestCase):
    tool = "codex"

    def test_scenarios(self):
        self.check_scenarios([
            Scenario("text", "Say hello.", ["idle", "started", "resultReady", "disconnected"], 0),
            # The hook ran, and the resume gate ended it quietly.
            Scenario("tool-auto", "Run echo hi.", ["idle", "started", "resultReady", "disconnected"], 0,
                     output=["hook: PostToolUse"]),
            Scenario("tool-ask", "Touch a file in /tmp.",
                     ["idle", "started", "needsInput", "resultReady", "disconnected"], 1),
            # Ctrl-C while the model's reply is still streaming; the
            # interrupted request's PostModelRequest ("cancelled") runs and
            # records nothing.
            Scenario("stall", "Say hello slowly.", ["idle", "started", "unknown", "disconnected"], 0,
                     output=["hook: PostModelRequest\n"] if MODEL_REQUEST_HOOKS else [], interrupt=1),
        ])

    def test_failed_model_requests(self):
        # At most one retry of a failed attempt and none of a request inside
        # one, so that each run is quick; the last case keeps Codex's own.
        quick = ",request_max_retries=0,stream_max_retries=1"
        ends = ["idle", "started", "started", "failed", "disconnected"]  # the retry's started, then its failure
        once = ["idle", "started", "failed", "disconnected"]  # not retried
        retried = ["idle", "started", "failed", "started", "resultReady", "disconnected"]
        cases = [
            # name, scenario, prompt, --fail, --fail-requests, provider, words, words without the hooks
            ("HTTP 500", "text", "Say hello.", "500", "*", quick, ends, ["idle", "started", "disconnected"]),
            ("HTTP 503", "text", "Say hello.", "503", "*", quick, ends, ["idle", "started", "disconnected"]),
            ("HTTP 429", "text", "Say hello.", "429", "*", quick, once, ["idle", "started", "disconnected"]),
            ("HTTP 400", "text", "Say hello.", "400", "*", quick, once, ["idle", "started", "disconnected"]),
            ("response.failed", "text", "Say hello.", "response.failed", "*", quick, ends,
             ["idle", "started", "disconnected"]),
            ("dropped stream", "text", "Say hello.", "drop", "*", quick, ends, ["idle", "started", "disconnected"]),
            ("retried to success", "text", "Say hello.", "drop", "1", quick, retried,
             ["idle", "started", "resultReady", "disconnected"]),
            # The tool's PostToolUse ends at the resume gate, as without a failure.
            ("after a tool call", "tool-auto", "Run echo hi.", "drop", "2-", quick, ends,
             ["idle", "started", "disconnected"]),
            # Codex's own settings: four more HTTP tries inside the first
            # attempt, which fire no hook, then a second attempt.
            ("HTTP retries inside an attempt", "text", "Say hello.", "500", "1-5", "", retried,
             ["idle", "started", "resultReady", "disconnected"]),
        ]
        for name, scenario, prompt, kind, failing, provider, words, without in cases:
            with self.subTest(case=name):
                session = Session(self.tool, scenario, prompt, provider=provider,
                                  mock_arguments=("--fail", kind, "--fail-requests", failing))
                try:
                    self.check_records(session, session.run(), words if MODEL_REQUEST_HOOKS else without)
                    attempts = session.output.count("hook: PreModelRequest\n")
                    if not MODEL_REQUEST_HOOKS:
                        self.assertNotIn("ModelRequest", session.output)
                    elif name == "HTTP retries inside an attempt":
                        self.assertEqual(session.requests(), 6)
                        self.assertEqual(attempts, 2, session.output[-3000:])
                finally:
                    session.close()

    def test_untrusted_hooks_record_nothing(self):
        # Without the user's trust Codex skips session-flag hooks silently,
        # which is what the launcher's notice warns about.
        session = Session(self.tool, "text", "Say hello.", trust=False)
        try:
            launcher = session.prepare()
            subprocess.run(["zsh", launcher], env=session.environment(), cwd=session.root, capture_output=True,
                           timeout=AGENT_TIMEOUT, check=False)
            self.assertEqual(session.requests(), 1, "the agent ran")
            self.assertEqual(session.records(), [])
        finally:
            session.close()


def main():
    if len(sys.argv) == 3 and sys.argv[1] in ("--trust", "--no-trust"):
        # Called by the Codex wrapper: print the trust tables for the
        # arguments the launcher passed (none for --no-trust).
        if sys.argv[1] == "--trust":
            with open(sys.argv[2], encoding="utf-8") as f:
                print(codex_trust(f.read().split("\0")))
        return
    install_agents()
    # The cut-short set holds only the Claude Code that cuts its hook short.
    tests = ["ClaudeCodeCutShort"] if PEERS_SET == "cut-short" else ["ClaudeCode", "Codex"]
    unittest.main(defaultTest=tests)


if __name__ == "__main__":
    main()
