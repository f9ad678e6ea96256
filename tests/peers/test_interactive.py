"""The real agents' interactive sessions, run as a person runs them.

The printed launcher runs under zsh in a terminal (a tmux server of the
test's own) with the real agent as its --tool-path, no wrapper: the mock's
address and keys are in the environment, Codex's model provider in the fresh
CODEX_HOME's config.toml, written before the start. Each session answers
the first start's dialogs by moving the selection with the arrow keys
(Claude Code's first one left open for a while first), then goes through a
text turn, an approval, an interrupt, failures and the exit; the event files
are checked after every step, and each step has a time limit. Codex's trust
choices, the ways to resume a session and Claude Code's launcher run twice
follow in short sessions of their own, and the reading guide's reader is
asked which session each launch shows. On a failure, every screen the steps
saw is printed into the test's output.

The agents are those of test_peers.py (PEERS_SET, PEERS_DIR).
"""
import contextlib
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tomllib
import unittest

from test_peers import (LAUNCH, agent_environment, PEERS_SET, TASK, UUID, claude_binary, codex_binary, codex_trust, event_records,
                        install_agents, seconds, snake, start_mock)

BINARY = os.environ.get("TOLVANE_BRIDGE_BINARY", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NEWEST = PEERS_SET == "newest"
STEP_SECONDS = 30
# How long Claude Code's first start question is left open: longer than a
# reader would wait for a launch's first record before calling it not connected.
QUESTION_OPEN_SECONDS = 12
# The launch of the launcher that resumes a session: another than the first's.
RESUME_LAUNCH = "5d2e8f14-6b3a-4c97-9e0d-a41f7c3b8e62"
MARKERS = ("❯", "›", ">")  # the selected option of a dialog, or the prompt
MODEL_REQUEST_EVENTS = ("PreModelRequest", "PostModelRequest")


def guide_reader():
    """The functions of the reading guide's reader, from the guide itself."""
    with open(os.path.join(SOURCE, "docs", "reading-events.md"), encoding="utf-8") as guide:
        [code] = re.findall(r"```python\n(.*?)```", guide.read(), re.S)
    namespace = {"__name__": "guide"}
    exec(code, namespace)  # noqa: S102 - the guide's own code
    return namespace


def launcher_arguments(launcher):
    """The words of the launcher's exec line after the agent's path."""
    with open(launcher, encoding="utf-8") as f:
        line = next(line for line in f if line.startswith("exec "))
    return shlex.split(line)[2:]


class StepFailed(AssertionError):
    pass


def end_leftovers(root):
    """Ends, by process ID, what the agents left running from the test's
    directory (Codex starts a daemon of its own from CODEX_HOME), so that
    no run outlives its test. A killed process is gone from the listing once
    it is a zombie (its command line is then empty); one started meanwhile is
    found on the next look."""
    deadline = time.monotonic() + 20
    while True:
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            with contextlib.suppress(OSError):
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    arguments = f.read().decode(errors="replace").split("\0")
                if int(pid) != os.getpid() and any(argument.startswith(root) for argument in arguments):
                    found.append(int(pid))
        for pid in found:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        if not found:
            return
        if time.monotonic() > deadline:
            raise RuntimeError(f"processes of the test still run after SIGKILL: {found}")
        time.sleep(0.05)


class Terminal:
    """A tmux server of its own (its own socket, no user configuration) with
    one window of 160 x 50 running one command; the window stays after the
    command ends, so that its last screen and exit status can be read."""

    def __init__(self, root, name, env):
        self.socket = os.path.join(root, f"tmux-{name}.sock")
        self.config = os.path.join(root, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set -g remain-on-exit on\nset -g history-limit 5000\n")
        self.env = env

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket, "-f", self.config, *arguments], env=self.env,
                              capture_output=True, text=True, timeout=20, check=False)

    def start(self, argv, cwd):
        started = self.tmux("new-session", "-d", "-s", "agent", "-x", "160", "-y", "50", "-c", cwd, "-P", "-F",
                            "#{pane_pid}", *argv)
        assert started.returncode == 0, started.stderr
        self.pid = int(started.stdout)

    def screen(self, history=False):
        captured = self.tmux("capture-pane", "-p", "-t", "agent", *(["-S", "-"] if history else []))
        return captured.stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "agent", *keys)

    def type(self, text):
        """Types the text and, once the prompt line shows it, presses Enter, as
        a person does: an Enter that follows at once is taken for a pasted
        line break, and keys typed while the agent still loads are lost (the
        line is then cleared and typed again)."""
        for _ in range(3):
            self.tmux("send-keys", "-t", "agent", "-l", text)
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                time.sleep(0.3)
                prompts = [line for line in self.screen().splitlines() if line.strip().startswith(MARKERS)]
                if prompts and prompts[-1].rstrip().endswith(text):  # the last one is the prompt line
                    self.keys("Enter")
                    self.entered = time.time()
                    return
                if time.monotonic() > deadline - 1.5:
                    self.redraw()
            self.keys("C-u")
        self.keys("Enter")  # the steps' checks tell what came of it
        self.entered = time.time()

    def redraw(self):
        """Has the agent draw its whole screen again (a change of size does),
        after a partial redraw that tmux's copy of the screen did not follow."""
        before = self.screen()
        self.tmux("resize-window", "-t", "agent", "-x", "159")
        # Back only once the agent has drawn at the new width (or a second
        # went by without a redraw): two changes at once may reach it as none.
        deadline = time.monotonic() + 1
        while self.screen() == before and time.monotonic() < deadline:
            time.sleep(0.02)
        self.tmux("resize-window", "-t", "agent", "-x", "160")

    def ended(self):
        """The command's exit status once it has ended, else None. Read from
        the process itself: tmux at times leaves an ended pane unreaped, and
        its status unknown, for half a minute and more."""
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):  # reaped, by tmux: it has the status
            shown = self.tmux("display-message", "-p", "-t", "agent", "#{pane_dead_status}").stdout.strip()
            return int(shown) if shown.isdigit() else -1
        if fields[0] != "Z":
            return None
        status = int(fields[-1])  # exit_code, as waitpid reports it
        return status >> 8 if status & 0x7F == 0 else -(status & 0x7F)

    def processes(self):
        pane = str(self.pid)
        listed = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,stat=,etime=,args="], capture_output=True, text=True,
                                timeout=20, check=False).stdout.splitlines()
        tree, rows = {pane}, []
        for _ in range(8):  # descendants, a few levels down
            for row in listed:
                fields = row.split(None, 4)
                if len(fields) == 5 and fields[1] in tree and fields[0] not in tree:
                    tree.add(fields[0])
        for row in listed:
            if row.split(None, 1)[0] in tree:
                rows.append(row[:300])
        return "\n".join(rows) or f"(pane process {pane} gone)"

    def close(self):
        self.tmux("kill-server")


class Interactive(unittest.TestCase):
    """Shared by both agents: a terminal, the steps and their screens."""

    tool = None

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tolvane-interactive-")
        self.root = os.path.realpath(self.tmp.name)
        self.project = os.path.join(self.root, "peer project's dir")
        self.events = os.path.join(self.root, "base", "events")
        for directory in ("home", "tmp", "codex-home", "peer project's dir"):
            os.makedirs(os.path.join(self.root, directory))
        # A repository, as projects are: Codex asks to trust the folder only
        # there, and without that trust refuses every command that needs an approval.
        subprocess.run(["git", "init", "-q", self.project], check=True, timeout=30,
                       env={"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": os.path.join(self.root, "home")})
        self.mock, self.port = start_mock(self.root, "by-prompt", ("--fail", "500"), lifetime=900)
        self.terminals = []
        self.screens = []  # (step, screen) of every step, for a failure's report
        self.deadline = 0

    def tearDown(self):
        for terminal in self.terminals:
            terminal.close()
        self.mock.kill()
        self.mock.wait()
        end_leftovers(self.root)
        self.tmp.cleanup()

    def environment(self, with_bridge=True):
        return agent_environment(self.tool, self.root, self.port, self.events if with_bridge else None)

    def prepare(self, binary=BINARY, launch=LAUNCH):
        agent = claude_binary() if self.tool == "claude-code" else codex_binary()
        completed = subprocess.run(
            [binary, "prepare", self.tool, "--task", TASK, "--launch-id", launch, "--project", self.project,
             "--tool-path", agent], env=self.environment(), capture_output=True, text=True, timeout=30)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        return completed.stdout.strip()

    def launch(self, name, argv, with_bridge=True):
        """Starts argv (the launcher under zsh, or a command a person would type) in a new terminal."""
        terminal = Terminal(self.root, name, self.environment(with_bridge))
        self.terminals.append(terminal)
        terminal.start(argv, self.project)
        terminal.started = time.time()
        self.terminal = terminal
        return terminal

    def note(self, what):
        """A measured fact, printed for whoever reads the test's output."""
        print(f"measured, {self.tool} ({PEERS_SET}): {what}", file=sys.stderr)

    # ---- steps ------------------------------------------------------------

    @contextlib.contextmanager
    def step(self, name, seconds=STEP_SECONDS):
        self.deadline = time.monotonic() + seconds
        try:
            yield
        except Exception as failure:
            self.screens.append((name + " (failed here)", self.terminal.screen(history=True)))
            report = [f"step {name!r} failed: {failure}", "", "event records:"]
            report += [json.dumps(record, sort_keys=True) for record in event_records(self.events)]
            for step, screen in self.screens:
                report += ["", f"---- screen after {step} ----", screen.rstrip()]
            with contextlib.suppress(OSError):
                with open(os.path.join(self.root, "mock.log"), encoding="utf-8") as log:
                    report += ["", "---- mock requests ----", *log.read().splitlines()[-20:]]
            report += ["", "---- the terminal's processes ----", self.terminal.processes()]
            print("\n".join(report), file=sys.stderr)
            raise StepFailed(f"step {name!r}: {failure}") from failure
        self.screens.append((name, self.terminal.screen()))

    def wait(self, condition, what):
        """Polls condition() until it holds or the step's time is up."""
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > self.deadline:
                raise StepFailed(f"{what}: not within the step's time")
            time.sleep(0.1)

    def wait_screen(self, pattern):
        since = [time.monotonic()]

        def shown():
            found = re.search(pattern, self.terminal.screen())
            if not found and time.monotonic() - since[0] > 3:
                self.terminal.redraw()
                since[0] = time.monotonic()
            return found
        return self.wait(shown, f"the screen never showed {pattern!r}")

    def choose(self, option):
        """Moves a dialog's selection to the option with that label and confirms it."""
        def labelled(line):
            text = line.strip()
            marked = text.startswith(MARKERS)
            label = re.sub(r"^\d+\.\s*", "", text.lstrip("".join(MARKERS)).strip())
            return marked, label == option or label.startswith(option + " (")

        def rows():
            lines = self.terminal.screen().splitlines()
            wanted = [i for i, line in enumerate(lines) if labelled(line)[1]]
            marked = [i for i, line in enumerate(lines) if labelled(line)[0]]
            return (wanted, marked) if len(wanted) == 1 and marked else None

        # One key at a time, looking again after each: a dialog drawn before
        # it takes keys loses the first ones.
        while True:
            wanted, marked = self.wait(rows, f"no dialog with the option {option!r}")
            if wanted[0] in marked:
                self.chosen = time.time()  # before the key: what it starts comes after this
                self.terminal.keys("Enter")
                return
            selected = min(marked, key=lambda row: abs(row - wanted[0]))
            self.terminal.keys("Down" if wanted[0] > selected else "Up")
            time.sleep(0.3)
            if time.monotonic() > self.deadline:
                raise StepFailed(f"the selection never reached {option!r}")

    # ---- records ----------------------------------------------------------

    def records(self, directory=None):
        return event_records(directory or self.events)

    def words(self, records=None):
        """The event words in order, a repeated needsInput of one wait (the
        hook and a later notification) counted once."""
        words = []
        for record in self.records() if records is None else records:
            if not (words and words[-1] == record["event"] == "needsInput"):
                words.append(record["event"])
        return words

    def wait_words(self, expected):
        self.wait(lambda: self.words() == expected,
                  f"the events were {self.words()}, not {expected}")
        time.sleep(0.3)  # nothing more comes
        self.assertEqual(self.words(), expected)

    def status(self):
        """The session status of the reading guide's reader: (roundID, event) of each session."""
        statuses = guide_reader()["session_status"](self.rows())
        return {session: (record["roundID"], record["event"]) for (_, session), record in statuses.items()}

    def launches(self):
        """The session each launch shows, by the reading guide's reader: sessionID by launchID."""
        return {launch: session for launch, (_, session) in guide_reader()["launch_sessions"](self.rows()).items()}

    def rows(self):
        return [(r["timestamp"], r["eventID"] + ".json", r) for r in self.records()]

    def check_fields(self, records, task=True, launch=LAUNCH):
        for record in records:
            self.assertEqual(record["tool"], self.tool)
            self.assertEqual(record["source"], "codex-hook" if self.tool == "codex" else "claude-hook")
            # The shape of UUID text, but a digest's bits: no RFC 4122 version or variant.
            self.assertRegex(record["eventID"], UUID)
            if task:
                self.assertEqual(record["taskID"], TASK.upper())
                self.assertEqual(record["launchID"], launch.upper())
                self.assertEqual(record["projectKey"], self.project)
            else:
                self.assertNotIn("taskID", record)
                self.assertNotIn("launchID", record)
            self.assertEqual(record.get("returnURL"),
                             "codex://threads/" + record["sessionID"] if self.tool == "codex" else None)

    def served(self, prompt=None):
        """How many of the turns' model requests the mock has answered (of the turn of `prompt`)."""
        with contextlib.suppress(OSError):
            with open(os.path.join(self.root, "mock.log"), encoding="utf-8") as log:
                return sum(1 for entry in map(json.loads, log)
                           if entry.get("turn_request") and prompt in (None, entry.get("prompt")))
        return 0

    def held_open(self):
        """How many stalled replies the mock holds open, their first part sent."""
        with contextlib.suppress(OSError):
            with open(os.path.join(self.root, "mock.log"), encoding="utf-8") as log:
                return sum(1 for entry in map(json.loads, log) if "held_open" in entry)
        return 0

    def text_turn_and_approval(self, asked, allow):
        """A text turn, then a turn whose tool call the agent asks about
        (`asked` on the screen) and the user allows (`allow`)."""
        with self.step("text turn"):
            self.terminal.type("Say hello.")
            self.first_prompt_sent = self.terminal.entered
            self.wait_screen("Hello from the mock model")
            self.wait_words(["idle", "started", "resultReady"])
        with self.step("approval"):
            self.terminal.type("Touch a file in /tmp.")
            self.wait_screen(asked)
            self.wait_words(["idle", "started", "resultReady", "started", "needsInput"])
            self.while_asked()
            self.choose(allow)
            self.wait_words(["idle", "started", "resultReady", "started", "needsInput", "started", "resultReady"])

    def while_asked(self):
        """What the agent sends while its question stays open, checked before it is answered."""

    def interrupt(self, key):
        """A turn whose reply stalls, ended with `key` once the model is answering."""
        self.terminal.type("Say hello slowly.")
        held = self.held_open()
        self.wait(lambda: self.held_open() > held, "the stalled turn's reply was never held open")
        # The mock has sent the reply's first part; the agent gives no sign
        # that it has taken it in (the words are an earlier turn's reply
        # too, so the screen cannot tell): a second for it.
        time.sleep(1)
        self.terminal.keys(key)

    def exit(self, command):
        self.terminal.type(command)
        status = self.wait(lambda: self.terminal.ended() is not None and [self.terminal.ended()],
                           "the agent did not exit")
        self.assertEqual(status, [0])


class ClaudeCode(Interactive):
    tool = "claude-code"

    def setUp(self):
        super().setUp()
        # The first start's onboarding checks its connection to the vendor,
        # which no offline run passes; a user who went through it has this.
        home = os.path.join(self.root, "home")
        with open(os.path.join(home, ".claude.json"), "w") as f:
            json.dump({"hasCompletedOnboarding": True}, f)
        # Ask before running what is not allowed: through a gateway (as the
        # mock is) auto mode cannot check a tool call, and its detour makes
        # the agent ask only by a notification, seconds later.
        os.makedirs(os.path.join(home, ".claude"))
        with open(os.path.join(home, ".claude", "settings.json"), "w") as f:
            json.dump({"permissions": {"defaultMode": "default"}}, f)

    def start_dialogs(self, first):
        """Answers what the start asks: folder trust and the API key the first
        time; the newest also offers auto mode at each start."""
        asked = {"Trust this folder?|trust this folder": "Yes, I trust this folder",
                 "use this API key": "Yes", "set auto mode as my default": "No, keep manual mode"}
        answered = {}  # question: when it was answered
        while True:
            self.wait_screen("|".join(asked) + r"|\? for shortcuts|manual mode on")
            question = self.question(asked)
            if question is None:
                break
            self.assertNotIn(question, answered, "asked twice")
            self.choose(asked[question])
            answered[question] = self.chosen
            self.wait(lambda: self.question(asked) != question, f"the dialog {question!r} stayed")
        if first:
            self.assertIn("use this API key", answered)
        else:
            self.assertNotIn("use this API key", answered, "the key is asked for once")
        return answered

    def while_asked(self):
        """A question left open brings Claude Code's Notification: a second
        needsInput of the same turn, in a file of its own."""
        asked = lambda: [r for r in self.records() if r["event"] == "needsInput"]  # noqa: E731
        request, notification = self.wait(lambda: len(asked()) == 2 and asked(), "the notification's needsInput")
        self.assertEqual(request["roundID"], notification["roundID"])
        self.assertNotEqual(request["eventID"], notification["eventID"])
        self.assertEqual(list(self.status().values())[0][1], "needsInput")
        self.note(f"the notification's needsInput {seconds(notification['timestamp']) - seconds(request['timestamp']):.1f}"
                  " s after the request's")

    def question(self, asked):
        """The dialog on the screen, once the screen has settled: one may
        follow the prompt's first drawing."""
        for _ in range(2):
            screen = self.terminal.screen()
            question = next((q for q in asked if re.search(q, screen)), None)
            if question is not None:
                return question
            time.sleep(1)
        return None

    def test_session(self):
        launcher = self.prepare()
        self.launch("main", ["zsh", launcher])
        with self.step("start: folder trust and API key, left open first", STEP_SECONDS + QUESTION_OPEN_SECONDS):
            self.wait_screen("Tolvane：这是一次性会话插件")
            self.wait_screen("Trust this folder\\?|trust this folder")
            # Claude Code gives no sign of holding SessionStart back: the
            # question stays open for a fixed time, and nothing may come.
            time.sleep(QUESTION_OPEN_SECONDS)
            self.assertEqual(self.records(), [], "no record while the folder trust is asked")
            self.choose("Yes, I trust this folder")
            self.wait_screen("use this API key")
            self.assertEqual(self.records(), [], "no record while the API key is asked")
            answered = self.start_dialogs(first=True)["use this API key"]
            self.wait_words(["idle"])  # SessionStart, once the questions are answered
            idle = seconds(self.records()[0]["timestamp"])
            # The record's time is cut to the millisecond.
            self.assertGreaterEqual(idle, int(answered * 1000) / 1000, "the idle came after the API key's answer")
            self.note(f"first idle {idle - answered:.2f} s after the API key's answer, "
                      f"{idle - self.terminal.started:.1f} s after the launcher started "
                      f"(the folder trust left open {QUESTION_OPEN_SECONDS} s)")
        self.text_turn_and_approval("Do you want to proceed", "Yes")
        before = self.records()
        with self.step("interrupt (Esc): no hook fires"):
            self.interrupt("Escape")
            self.wait_screen("Interrupted")
            self.wait_words(self.words(before) + ["started"])
            # Claude Code runs no hook for an interrupt, so nothing signs
            # that none came: two seconds for one that would.
            time.sleep(2)
            self.assertEqual(self.words(), self.words(before) + ["started"], "an interrupt records nothing")
            [(_, interrupted)] = self.status().items()
            self.assertEqual(interrupted[1], "started", "the interrupted turn still shows as running")
        with self.step("failure: HTTP 500"):
            self.terminal.type("Fail.")
            self.wait_screen("500")
            self.wait_words(self.words(before) + ["started", "started", "failed"])
            self.assertEqual(list(self.status().values())[0][1], "failed")
        records = self.records()
        session = records[0]["sessionID"]
        with self.step("exit"):
            self.exit("/exit")
            self.wait_words(self.words(records) + ["disconnected"])
            self.check_fields(self.records())
            self.assertEqual({r["sessionID"] for r in self.records()}, {session})
            # SessionEnd carries the prompt ID of the input that ended the
            # session, /exit, which ran no other hook: a round of its own,
            # which the reading guide's reader takes as the current turn.
            ended = self.records()[-1]
            self.assertRegex(ended["roundID"], UUID)
            self.assertNotIn(ended["roundID"], {r["roundID"] for r in records})
            self.assertEqual(self.status()[session], (ended["roundID"], "disconnected"))
            # The hint resumes without the launcher: see resume().
            hint = self.wait_screen(r"claude (--plugin-dir (\S+) )?--resume (\S+)")
            self.note(f"exit hint: {hint.group(0)}")
            self.assertEqual(hint.group(3), session)
            plugin = os.path.join(os.path.dirname(launcher), "tolvane-status-plugin")
            if hint.group(2):
                self.assertEqual(hint.group(2), plugin)
        self.resume(session, plugin)

    def resume(self, session, plugin):
        """Resuming through the application's launcher keeps the task; the
        exit hint's command, where it names the plugin, records without the
        task, into the default directory (without the plugin it has no hooks)."""
        before = self.records()
        [first_idle] = [r for r in before if r["event"] == "idle"]
        launcher = self.prepare(launch=RESUME_LAUNCH)
        self.launch("resume", ["zsh", launcher])
        new = lambda: [r for r in self.records() if r not in before]  # noqa: E731
        of = lambda session_id: [r for r in new() if r["sessionID"] == session_id]  # noqa: E731
        with self.step("resume through a launcher: /resume"):
            self.start_dialogs(first=False)
            [idle] = self.wait(lambda: [r for r in new() if r["event"] == "idle"], "the start's idle")
            self.note(f"idle {seconds(idle['timestamp']) - self.terminal.started:.1f} s after a later launcher "
                      "started")
            begun = idle["sessionID"]  # the session the start began
            self.assertNotEqual(begun, session)
            self.terminal.type("/resume")
            self.choose_session()
            # /resume ends the session the start began and starts the chosen
            # one, both with the prompt ID of the /resume input.
            self.wait(lambda: self.words(of(begun)) == ["idle", "disconnected"] and self.words(of(session)) == ["idle"],
                      "the begun session's end and the resumed session's SessionStart")
            [ended], [resumed] = of(begun)[1:], of(session)
            self.assertEqual(resumed["roundID"], ended["roundID"])
            self.assertNotIn(resumed["roundID"], {r["roundID"] for r in before} | {"session"})
            self.assertNotEqual(resumed["eventID"], first_idle["eventID"])
            self.assertIn(first_idle, self.records(), "the first idle's file stays as it was")
            self.assertEqual(self.status()[session], (resumed["roundID"], "idle"))
            # Both sessions are the second launch's now; the first has none of its own.
            self.assertEqual(self.launches(), {RESUME_LAUNCH.upper(): session})
            time.sleep(1)
            self.terminal.type("Say hello.")
            self.wait(lambda: self.words(of(session))[-2:] == ["started", "resultReady"], "the resumed session's turn")
            self.check_fields(before)
            self.check_fields(new(), launch=RESUME_LAUNCH)
            self.exit("/exit")
            self.wait(lambda: self.words(of(session))[-1] == "disconnected", "the resumed session's end")
            self.assertEqual(self.launches(), {RESUME_LAUNCH.upper(): session})
        with self.step("resume with the exit hint's command"):
            self.launch("hint", [claude_binary(), "--plugin-dir", plugin, "--resume", session], with_bridge=False)
            self.start_dialogs(first=False)
            self.terminal.type("Say hello.")
            default = os.path.join(self.root, "home", "Library", "Application Support", "Tolvane", "events")
            self.wait(lambda: self.words(self.records(default))[-2:] == ["started", "resultReady"],
                      "records in the default events directory")
            resumed = self.records(default)
            self.assertEqual({r["sessionID"] for r in resumed}, {session})
            self.check_fields(resumed, task=False)
            before = self.records()
            self.exit("/exit")
            self.assertEqual(self.records(), before, "nothing in the launcher's events directory")
        self.removed_run_directory()

    def removed_run_directory(self):
        """The reading guide keeps a run directory until its agent exits:
        Claude Code runs every hook from the session plugin in it, and with
        the directory gone each one fails on the screen and records nothing."""
        launcher = self.prepare()
        before = self.records()
        first = self.launch("removed", ["zsh", launcher])
        new = lambda: [r for r in self.records() if r not in before]  # noqa: E731
        with self.step("the launcher run twice"):
            self.start_dialogs(first=False)
            [idle] = self.wait(new, "the start's idle")
            self.launch("twice", ["zsh", launcher])
            self.start_dialogs(first=False)
            self.wait(lambda: len(new()) == 2, "the second start's idle")
            later = next(r for r in new() if r != idle)
            self.assertEqual((later["event"], later["launchID"]), ("idle", idle["launchID"]))
            self.assertNotEqual(later["sessionID"], idle["sessionID"])
            self.assertEqual(self.launches()[LAUNCH.upper()], later["sessionID"], "the later start's session")
            self.exit("/exit")
            self.wait(lambda: self.words([r for r in new() if r["sessionID"] == later["sessionID"]])
                      == ["idle", "disconnected"], "the second session's end")
            self.assertEqual(self.launches()[LAUNCH.upper()], idle["sessionID"], "the session still running")
        self.terminal = first
        with self.step("the run directory removed after the start"):
            started = self.records()
            shutil.rmtree(os.path.dirname(launcher))
            self.terminal.type("Say hello.")
            self.wait_screen("Hello from the mock model")
            # 2.1.196 says why: "Plugin directory does not exist"; 2.1.353 only that it failed.
            self.wait_screen("UserPromptSubmit hook (failed|error)")
            self.exit("/exit")
            self.assertEqual(self.records(), started, "nothing recorded once the plugin is gone")

    def choose_session(self):
        self.wait_screen("Resume session|Resume a previous session|Search")
        time.sleep(0.3)
        self.terminal.keys("Enter")


class Codex(Interactive):
    tool = "codex"

    def setUp(self):
        super().setUp()
        self.write_config(os.path.join(self.root, "codex-home"))

    def write_config(self, home):
        # At most one retry of a failed attempt and none inside one: each
        # failure takes well under a second.
        with open(os.path.join(home, "config.toml"), "w") as f:
            f.write('model_provider = "mock"\nmodel = "mock-model"\n\n[model_providers.mock]\nname = "mock"\n'
                    f'base_url = "http://127.0.0.1:{self.port}/v1"\nwire_api = "responses"\nenv_key = "MOCK_KEY"\n'
                    'request_max_retries = 0\nstream_max_retries = 1\n')

    def config(self):
        with open(os.path.join(self.root, "codex-home", "config.toml"), "rb") as f:
            return tomllib.load(f)

    def start_dialogs(self, review):
        """Answers the directory trust where Codex asks, then the hook review
        with `review` (None: it must not ask); returns the hooks it counted."""
        counted = None
        folder = {"Do you trust the contents of this directory": "Yes, continue",  # 0.150.0
                  "Trust this folder": "Trust and continue"}
        while True:
            self.wait_screen("|".join(folder) + "|Hooks need review|Ask Codex to do anything")
            screen = self.settled("|".join(folder) + "|Hooks need review")
            if screen in folder:
                self.note(f"folder trust asked: {screen}")
                self.choose(folder[screen])
                self.wait(lambda: screen not in self.terminal.screen(), "the folder trust dialog")
                continue
            if screen == "Hooks need review":
                self.assertIsNotNone(review, "the hooks were trusted before")
                counted = int(self.wait_screen(r"(\d+) hooks are new or changed").group(1))
                self.note(f"hook review: {counted} hooks are new or changed")
                self.choose(review)
                self.wait(lambda: "Hooks need review" not in self.terminal.screen(), "the hook review")
                continue
            break
        if review is not None:
            self.assertEqual(counted, len(self.hook_events()), "the review counts every hook Codex runs")
        return counted

    def settled(self, dialogs):
        """The dialog on the screen, or "" once none has come for a second."""
        for _ in range(2):
            found = re.search(dialogs, self.terminal.screen())
            if found:
                return found.group(0)
            time.sleep(1)
        return ""

    def hook_events(self):
        events = ["SessionStart", "UserPromptSubmit", "PermissionRequest", "PostToolUse", "Stop", "Interrupt",
                  "SessionEnd"]
        return events + list(MODEL_REQUEST_EVENTS) if NEWEST else events

    def expected_trust(self, launcher):
        """What Codex's documentation says its trust leaves: a hooks.state table per
        hook, keyed by its source and its event/group/handler position, with the
        hash of the hook's definition as trusted_hash."""
        tables = tomllib.loads(codex_trust(launcher_arguments(launcher)))["hooks"]["state"]
        known = {snake(event) for event in self.hook_events()}
        return {key: value for key, value in tables.items() if key.split(":")[1] in known}

    def test_session(self):
        launcher = self.prepare()
        self.launch("main", ["zsh", launcher])
        with self.step("start: directory trust, then the hook review"):
            self.start_dialogs("Trust all and continue")
            state = self.config()["hooks"]["state"]
            self.assertEqual(state, self.expected_trust(launcher))
            self.assertTrue(all(key.startswith("/<session-flags>/config.toml:") for key in state))
            if "projects" in self.config():  # where it asked for the directory
                self.assertEqual(self.config()["projects"][self.project], {"trust_level": "trusted"})
            time.sleep(1)
            self.assertEqual(self.records(), [], "SessionStart comes with the first prompt")
            self.wait_screen("Ask Codex to do anything")
            self.note(f"ready for a prompt {time.time() - self.terminal.started:.1f} s after the launcher started "
                      "(its dialogs answered), no record yet")
        self.text_turn_and_approval("Would you like to run the following command", "Yes, proceed")
        idle = seconds(self.records()[0]["timestamp"])
        self.note(f"first idle {idle - self.first_prompt_sent:.2f} s after the first prompt was sent")
        before = self.words()
        with self.step("interrupt (Esc)"):
            self.interrupt("Escape")
            self.wait_screen("interrupted")
            self.wait_words(before + ["started", "unknown"])
        before = self.words()
        with self.step("failure: HTTP 500, retried once, failing again"):
            self.terminal.type("Fail.")
            self.wait_screen(r"■ .*(demand|500)")
            # The retry's started, then the failure's file rewritten after it.
            self.wait_words(before + (["started", "started", "failed"] if NEWEST else ["started"]))
            self.assertEqual(list(self.status().values())[0][1], "failed" if NEWEST else "started")
        before = self.words()
        with self.step("failure retried to success"):
            self.terminal.type("Fail once.")
            self.wait_words(before + (["started", "failed", "started", "resultReady"] if NEWEST
                                      else ["started", "resultReady"]))
            self.assertEqual(list(self.status().values())[0][1], "resultReady")
        records = self.records()
        session = records[0]["sessionID"]
        with self.step("exit"):
            self.exit("/quit")
            self.wait_words(self.words(records) + ["disconnected"])
            self.check_fields(self.records())
            self.assertEqual({r["sessionID"] for r in self.records()}, {session})
            self.assertRegex(session, UUID)
            self.wait_screen(r"codex resume")
            self.note("exit hint: " + " / ".join(line.strip() for line in self.terminal.screen().splitlines()
                                                 if "codex resume" in line))
            # The full-screen view covers the launcher's notice until the exit.
            self.assertIn("Tolvane：这是一次性会话 hooks", self.terminal.screen(history=True))
        self.resume(session)
        self.trust_choices()

    def trust_choices(self):
        """Trust is kept per hook definition, which holds the bridge's path: a
        copy elsewhere is asked about again; declining records nothing and is
        asked again; trusting later in /hooks records from then on, without idle."""
        moved = os.path.join(self.root, "moved", "tolvane-bridge")
        os.makedirs(os.path.dirname(moved))
        shutil.copy2(BINARY, moved)
        before = self.records()
        self.launch("declined", ["zsh", self.prepare(moved)])
        with self.step("a moved bridge: asked again, declined"):
            self.start_dialogs("Continue without trusting")
            self.terminal.type("Say hello.")
            self.wait_screen("Hello from the mock model")
            # An untrusted hook is skipped without a sign: a second for a
            # record that would come after the reply.
            time.sleep(1)
            self.assertEqual(self.records(), before, "untrusted hooks record nothing")
            self.exit("/quit")
        self.launch("asked-again", ["zsh", self.prepare(moved)])
        with self.step("declined: asked again; trusted in /hooks after the first prompt"):
            self.start_dialogs("Continue without trusting")
            self.terminal.type("Say hello.")
            self.wait_screen("Hello from the mock model")
            self.terminal.type("/hooks")
            self.wait_screen(r"\bt (to )?trust all")
            self.terminal.keys("t")
            self.wait(lambda: "need review" not in self.terminal.screen(), "the trust in /hooks")
            self.terminal.keys("Escape")
            self.wait_screen("Ask Codex to do anything")
            self.terminal.type("Say hello.")
            new = lambda: [r for r in self.records() if r not in before]  # noqa: E731
            self.wait(lambda: self.words(new()) == ["started", "resultReady"], "the turn after the trust")
            self.exit("/quit")
            self.wait(lambda: self.words(new()) == ["started", "resultReady", "disconnected"], "the session's end")
        before = self.records()
        self.launch("reviewed", ["zsh", self.prepare(moved)])
        with self.step("trusted once: not asked again; closed without a prompt"):
            self.start_dialogs(None)
            self.exit("/quit")
            # SessionStart comes with the first prompt: no idle, only the end.
            self.wait(lambda: self.words([r for r in self.records() if r not in before]) == ["disconnected"],
                      "the session's end")

    def resume(self, session):
        """Resuming through the application's launcher keeps the task; the exit
        hint's `codex resume` starts without the session hooks."""
        before = self.records()
        [first_idle] = [r for r in before if r["event"] == "idle"]
        launcher = self.prepare(launch=RESUME_LAUNCH)
        self.launch("resume", ["zsh", launcher])
        with self.step("resume through a launcher: /resume"):
            self.start_dialogs(None)
            # The reading guide lets the application remove a run directory
            # once its agent started: Codex has its hooks on its command line.
            shutil.rmtree(os.path.dirname(launcher))
            self.terminal.type("/resume")
            self.wait_screen("Resume a previous session")
            time.sleep(0.3)
            self.terminal.keys("Enter")
            self.wait(lambda: "Resume a previous session" not in self.terminal.screen(), "the session list")
            self.wait_screen(r"Touch a file in /tmp")  # the session's turns shown again
            time.sleep(1)
            self.terminal.type("Say hello.")
            new = lambda: [r for r in self.records() if r not in before]  # noqa: E731
            resumed = lambda: [r for r in new() if r["sessionID"] == session]  # noqa: E731
            self.wait(lambda: self.words(resumed()) == ["idle", "started", "resultReady"], "the resumed turn")
            # The resumed idle is the first one's event again: its file
            # rewritten, now with the second launch's ID.
            idle = resumed()[0]
            self.assertEqual((idle["eventID"], idle["roundID"]), (first_idle["eventID"], "session"))
            self.assertNotIn(first_idle, self.records())
            self.check_fields([r for r in before if r != first_idle])
            self.check_fields(new(), launch=RESUME_LAUNCH)
            self.assertEqual(self.launches(), {RESUME_LAUNCH.upper(): session})
            self.exit("/quit")
            # The quit ends the resumed session and the one Codex began at
            # the start, which ran no prompt and so recorded nothing before.
            others = lambda: [r for r in new() if r["sessionID"] != session]  # noqa: E731
            self.wait(lambda: self.words(resumed())[-1] == "disconnected" and others(),
                      "the ends of both sessions")
            [begun] = others()
            self.assertEqual((begun["roundID"], begun["event"]), ("session", "disconnected"))
            self.check_fields(new(), launch=RESUME_LAUNCH)
            self.assertEqual(self.launches(), {RESUME_LAUNCH.upper(): session})
        before = self.records()
        with self.step("resume with the exit hint's command"):
            self.launch("hint", [codex_binary(), "resume", session], with_bridge=False)
            self.wait_screen(r"Touch a file in /tmp")  # the session's turns shown again
            time.sleep(1)
            served = self.served()
            self.terminal.type("Say hello.")
            self.wait(lambda: self.served() > served, "the resumed session's turn")
            # Started without the launcher, the session has no hooks to
            # run, so nothing signs that no record came: 1.5 s for one
            # that would.
            time.sleep(1.5)
            self.assertEqual(self.records(), before)
            self.assertFalse(os.path.exists(os.path.join(self.root, "home", "Library")), "no records anywhere")
            self.exit("/quit")


def main():
    if shutil.which("tmux") is None:
        raise RuntimeError("the interactive peer tests need tmux (scripts/install-deps.sh test installs it)")
    install_agents()
    unittest.main()


if __name__ == "__main__":
    main()
