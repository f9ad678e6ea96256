"""The example reader of the reading guide, taken from the guide itself and
run against the files of real runs: the launchers of both agents, and
sessions played hook by hook through the built program for each case the
guide names (an older turn's late events, a resumed session, a session that
ends after an unknown turn or never ends, one whose turn fails after it ended,
records of another version or with unknown members, writes in progress,
records within one millisecond, a request and its notification, files that
are not the user's records, a session gone quiet), the sessions of one
launch as the interactive peer tests saw the agents record them, and the
guide's claims on telling a refused hook from no events yet and on what the
application may clean up."""
import datetime
import fcntl
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from real_session import SOURCE, TASK, load, play_sessions  # noqa: E402

BINARY = os.environ["TOLVANE_BRIDGE_BINARY"]
LAUNCH_1 = "0b7e4c2a-9d31-4f6e-8a15-c2d9e07f4b38"
LAUNCH_2 = "5d2e8f14-6b3a-4c97-9e0d-a41f7c3b8e62"


def guide_reader():
    with open(os.path.join(SOURCE, "docs", "reading-events.md"), encoding="utf-8") as guide:
        blocks = re.findall(r"```python\n(.*?)```", guide.read(), re.S)
    assert len(blocks) == 1, "the guide has one example reader"
    return blocks[0]


def reader_functions(code):
    """The reader's functions by name, without running the script part."""
    namespace = {"__name__": "guide"}
    exec(code, namespace)  # noqa: S102 - the guide's own code
    return namespace


def play(events, session, hooks, tool="codex", launch=None):
    """Runs the hook command once per (hook event name, extra members) pair,
    as an agent started by the launcher of `launch` would."""
    env = {"PATH": "/usr/bin:/bin", "TOLVANE_EVENT_DIR": events, "LANG": "C.UTF-8"}
    if launch is not None:
        env["TOLVANE_LAUNCH_ID"] = launch
    for name, extra in hooks:
        payload = dict({"session_id": session, "hook_event_name": name}, **extra)
        result = subprocess.run([BINARY, "hook", tool], input=json.dumps(payload), env=env,
                                capture_output=True, text=True, timeout=30)
        assert result.returncode == 0 and result.stderr == "", result.stderr
        next_millisecond(time.time_ns() // 1_000_000)


def next_millisecond(done):
    """Waits until the wall clock is past millisecond `done`, at which the
    run just ended had taken its timestamp or later: the next run's is then
    later, and the order of the runs is the order of the records."""
    deadline = time.monotonic() + 5
    while time.time_ns() // 1_000_000 <= done:
        assert time.monotonic() < deadline, "the wall clock did not move on"
        time.sleep(0.0002)


class ExampleReader(unittest.TestCase):
    def setUp(self):
        self.code = guide_reader()
        functions = reader_functions(self.code)
        self.read_records, self.session_status = functions["read_records"], functions["session_status"]
        self.launch_sessions, self.inactive = functions["launch_sessions"], functions["inactive"]

    def test_script_reports_each_launched_session_once_with_its_last_event(self):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)  # as the program sees it
            files = play_sessions(BINARY, root)
            with open(os.path.join(files["events"], ".0F0F0F0F-0000-4000-8000-000000000000.tmp"), "w") as partial:
                partial.write('{"event":"start')  # a write in progress
            reader = os.path.join(root, "reader.py")
            with open(reader, "w", encoding="utf-8") as f:
                f.write(self.code)
            out = subprocess.run([sys.executable, reader, files["events"]], capture_output=True, text=True,
                                 check=True, timeout=30).stdout.splitlines()
        self.assertEqual(sorted(line.split()[1] for line in out), ["claude-code", "codex"], out)
        for line in out:
            launch, _, _, _, event, task = line.split()
            self.assertRegex(launch, r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
            self.assertEqual(event, "disconnected")
            self.assertEqual(task, TASK.upper())
        self.assertEqual(len({line.split()[0] for line in out}), 2, "one line per launch")

    def test_status_is_the_current_turn_s_last_record(self):
        prompt = lambda turn: ("UserPromptSubmit", {"turn_id": turn})  # noqa: E731
        stop = lambda turn: ("Stop", {"turn_id": turn})  # noqa: E731
        # Codex's model requests: each failure of a turn rewrites one file,
        # each retry another, so the status must come from the times.
        failure = lambda turn, n: ("PostModelRequest", {"turn_id": turn, "attempt_number": n, "status": "failed"})  # noqa: E731
        retry = lambda turn, n: ("PreModelRequest", {"turn_id": turn, "attempt_number": n})  # noqa: E731
        cases = [
            ("a failed request, retried", [prompt("T1"), failure("T1", 1), retry("T1", 2)], ("T1", "started")),
            ("failed again after a retry",
             [prompt("T1"), failure("T1", 1), retry("T1", 2), failure("T1", 2), retry("T1", 3), failure("T1", 3)],
             ("T1", "failed")),
            ("retried again after failing twice",
             [prompt("T1"), failure("T1", 1), retry("T1", 2), failure("T1", 2), retry("T1", 3)], ("T1", "started")),
            ("retried to its result", [prompt("T1"), failure("T1", 1), retry("T1", 2), stop("T1")],
             ("T1", "resultReady")),
            ("an older turn's late failure", [prompt("T1"), prompt("T2"), failure("T1", 1)], ("T2", "started")),
            ("late result of an older turn", [prompt("T1"), prompt("T2"), stop("T1")], ("T2", "started")),
            ("late request of an older turn",
             [prompt("T1"), prompt("T2"), ("PermissionRequest", {"turn_id": "T1", "tool_name": "A"})],
             ("T2", "started")),
            ("the current turn's own result", [prompt("T1"), prompt("T2"), stop("T2")], ("T2", "resultReady")),
            ("a resumed session", [("SessionStart", {}), prompt("T1"), stop("T1"), ("SessionStart", {})],
             ("session", "idle")),
            ("ended after a turn without ID", [("SessionStart", {}), prompt("T1"), ("UserPromptSubmit", {}),
                                               ("SessionEnd", {})], ("session", "disconnected")),
            ("a turn without ID", [prompt("T1"), stop("T1"), ("UserPromptSubmit", {})], ("unknown", "unknown")),
            ("never ended, waiting", [prompt("T1"), ("PermissionRequest", {"turn_id": "T1", "tool_name": "A"})],
             ("T1", "needsInput")),
            ("a first event inside a turn", [("PermissionRequest", {"turn_id": "T9"})], ("T9", "needsInput")),
        ]
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)  # as the program sees it
            events = os.path.join(root, "events")
            for index, (name, hooks, _) in enumerate(cases):
                play(events, f"session-{index}", hooks)
            status = self.session_status(self.read_records(events))
        for index, (name, _, expected) in enumerate(cases):
            record = status[("codex", f"session-{index}")]
            self.assertEqual((record["roundID"], record["event"]), expected, name)

    def test_a_session_that_ended_stays_ended_until_it_is_resumed(self):
        # Claude Code's StopFailure and SessionEnd, started milliseconds
        # apart as it ends, record in the order they take the lock: the
        # turn's failure can come after the session's end.
        prompt = ("UserPromptSubmit", {"prompt_id": "P1"})
        failure = ("StopFailure", {"prompt_id": "P1", "error": "server_error"})
        ended = [("SessionStart", {}), prompt, ("SessionEnd", {}), failure]
        cases = [
            ("the turn's failure after the end", ended, ("P1", "disconnected")),
            ("a later record of an older turn too", ended + [("Stop", {"prompt_id": "P0"})], ("P1", "disconnected")),
            ("resumed after it", ended + [("SessionStart", {"source": "resume"})], ("session", "idle")),
            ("a new prompt of the resumed session",
             ended + [("SessionStart", {"source": "resume"}), ("UserPromptSubmit", {"prompt_id": "P2"})],
             ("P2", "started")),
            ("the failure first, as the agent started them", [("SessionStart", {}), prompt, failure, ("SessionEnd", {})],
             ("P1", "disconnected")),
        ]
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)  # as the program sees it
            events = os.path.join(root, "events")
            for index, (_, hooks, _) in enumerate(cases):
                play(events, f"ended-{index}", hooks, tool="claude-code")
            records = self.read_records(events)
            status = self.session_status(records)
        last = sorted((r for r in records if r[2]["sessionID"] == "ended-0"), key=lambda entry: entry[:2])[-1][2]
        self.assertEqual(last["event"], "failed", "the newest record is the late failure the rule is for")
        for index, (name, _, expected) in enumerate(cases):
            record = status[("claude-code", f"ended-{index}")]
            self.assertEqual((record["roundID"], record["event"]), expected, name)

    def test_an_end_and_a_failure_within_one_millisecond_end_the_session_in_either_order(self):
        record = {"version": 1, "tool": "claude-code", "sessionID": "tie", "roundID": "P", "source": "claude-hook",
                  "timestamp": "2026-12-21T10:00:02.305Z"}
        started = ("2026-12-21T10:00:01.480Z", "s.json", dict(record, event="started", eventID="s",
                                                             timestamp="2026-12-21T10:00:01.480Z"))
        for first, second in (("a.json", "b.json"), ("b.json", "a.json")):
            records = [started, ("2026-12-21T10:00:02.305Z", first, dict(record, event="disconnected", eventID="d")),
                       ("2026-12-21T10:00:02.305Z", second, dict(record, event="failed", eventID="f"))]
            self.assertEqual(self.session_status(records)[("claude-code", "tie")]["event"], "disconnected",
                             f"disconnected in {first}")

    def test_a_resumed_session_rewrites_its_idle_record(self):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)  # as the program sees it
            events = os.path.join(root, "events")
            play(events, "resumed", [("SessionStart", {})])
            first = os.listdir(events)
            with open(os.path.join(events, first[0]), encoding="utf-8") as f:
                before = json.load(f)["timestamp"]
            play(events, "resumed", [("SessionStart", {})])
            self.assertEqual(os.listdir(events), first, "the same event ID: the same file")
            with open(os.path.join(events, first[0]), encoding="utf-8") as f:
                self.assertGreater(json.load(f)["timestamp"], before)

    def test_unknown_members_are_read_and_other_versions_and_temporary_files_skipped(self):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)  # as the program sees it
            events = os.path.join(root, "events")
            play(events, "s", [("UserPromptSubmit", {"turn_id": "T1"}), ("Stop", {"turn_id": "T1"})])
            [stop] = [r for r in map(lambda n: load(os.path.join(events, n)), os.listdir(events))
                      if r["event"] == "resultReady"]
            later = dict(stop, timestamp="2999-01-01T00:00:00.000Z")
            with open(os.path.join(events, "aaaaaaaa-0000-0000-0000-000000000000.json"), "w") as f:
                json.dump(dict(later, event="failed", version=2), f)  # a later version: skipped
            with open(os.path.join(events, "bbbbbbbb-0000-0000-0000-000000000000.json"), "w") as f:
                json.dump(dict(later, event="needsInput", mood="curious"), f)  # an unknown member: read
            with open(os.path.join(events, ".cccccccc-0000-4000-8000-000000000000.tmp"), "w") as f:
                json.dump(dict(later, timestamp="3999-01-01T00:00:00.000Z", event="failed"), f)
            with open(os.path.join(events, "notes.txt"), "w") as f:
                f.write("not a record")
            status = self.session_status(self.read_records(events))
        self.assertEqual(status[("codex", "s")]["event"], "needsInput")

    def test_only_the_user_s_regular_files_are_read(self):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)  # as the program sees it
            events = os.path.join(root, "events")
            play(events, "s", [("SessionStart", {})], launch=LAUNCH_1)
            [idle] = [load(os.path.join(events, n)) for n in os.listdir(events)]
            # Each a newer record of the same session, where the bridge would never put one.
            later = json.dumps(dict(idle, event="failed", timestamp="2999-01-01T00:00:00.000Z"))
            with open(os.path.join(root, "elsewhere.json"), "w") as f:
                f.write(later)
            os.symlink(os.path.join(root, "elsewhere.json"), os.path.join(events, "link.json"))
            os.mkfifo(os.path.join(events, "fifo.json"))  # no writer: an open that waits for one never returns
            os.mkdir(os.path.join(events, "directory.json"))
            if os.geteuid() == 0:  # only root can give a file to another user
                with open(os.path.join(events, "foreign.json"), "w") as f:
                    f.write(later)
                os.chown(os.path.join(events, "foreign.json"), 65534, 65534)
            reader = os.path.join(root, "reader.py")
            with open(reader, "w", encoding="utf-8") as f:
                f.write(self.code)
            out = subprocess.run([sys.executable, reader, events], capture_output=True, text=True, check=True,
                                 timeout=30).stdout.split()
        self.assertEqual(out[:5], [LAUNCH_1.upper(), "codex", "s", "session", "idle"])

    def test_a_launch_shows_the_session_started_last_of_its_own(self):
        claude, codex = "claude-code", "codex"
        ask = lambda prompt: [("UserPromptSubmit", {"prompt_id": prompt}), ("Stop", {"prompt_id": prompt})]  # noqa
        turn = lambda turn_id: [("UserPromptSubmit", {"turn_id": turn_id}), ("Stop", {"turn_id": turn_id})]  # noqa
        # (tool, session, launch, hooks) in the order they run, as the
        # interactive peer tests saw the agents run them.
        first_claude = [(claude, "A", LAUNCH_1, [("SessionStart", {}), *ask("P1"), ("SessionEnd", {"prompt_id": "P2"})])]
        begun_ends = (claude, "B", LAUNCH_2, [("SessionEnd", {"prompt_id": "R"})])
        resumed = (claude, "A", LAUNCH_2, [("SessionStart", {"prompt_id": "R", "source": "resume"})])
        begun = (claude, "B", LAUNCH_2, [("SessionStart", {})])
        first_codex = [(codex, "A", LAUNCH_1, [("SessionStart", {}), *turn("T1"), ("SessionEnd", {})])]
        cases = [
            ("Claude Code's /resume under a later launch", first_claude + [begun, begun_ends, resumed],
             {LAUNCH_2: (claude, "A")}, ("R", "idle")),
            ("the same, the resumed idle first", first_claude + [begun, resumed, begun_ends],
             {LAUNCH_2: (claude, "A")}, ("R", "idle")),
            ("Codex's /resume under a later launch, then its exit",
             first_codex + [(codex, "A", LAUNCH_2, [("SessionStart", {}), *turn("T2"), ("SessionEnd", {})]),
                            (codex, "C", LAUNCH_2, [("SessionEnd", {})])],
             {LAUNCH_2: (codex, "A")}, ("T2", "disconnected")),
            ("a launcher run twice", [(codex, "A", LAUNCH_1, [("SessionStart", {})]),
                                      (codex, "B", LAUNCH_1, [("SessionStart", {})]),
                                      (codex, "A", LAUNCH_1, [("UserPromptSubmit", {"turn_id": "T1"})])],
             {LAUNCH_1: (codex, "B")}, ("session", "idle")),
            ("a launcher run twice, the later session ended", [(codex, "A", LAUNCH_1, [("SessionStart", {})]),
                                                               (codex, "B", LAUNCH_1, [("SessionStart", {}),
                                                                                       ("SessionEnd", {})])],
             {LAUNCH_1: (codex, "A")}, ("session", "idle")),
            ("Codex closed without a prompt", [(codex, "C", LAUNCH_1, [("SessionEnd", {})])],
             {LAUNCH_1: (codex, "C")}, ("session", "disconnected")),
            ("hooks trusted after the first prompt: no idle", [(codex, "D", LAUNCH_1, turn("T1"))],
             {LAUNCH_1: (codex, "D")}, ("T1", "resultReady")),
        ]
        for name, runs, expected, status in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                events = os.path.join(os.path.realpath(root), "events")
                for tool, session, launch, hooks in runs:
                    play(events, session, hooks, tool=tool, launch=launch)
                records = self.read_records(events)
                shown = self.launch_sessions(records)
                self.assertEqual(shown, {launch.upper(): key for launch, key in expected.items()})
                record = self.session_status(records)[next(iter(expected.values()))]
                self.assertEqual((record["roundID"], record["event"]), status)

    def test_a_request_and_its_notification_are_one_wait(self):
        prompt = {"prompt_id": "P1"}
        request = [("SessionStart", {}), ("UserPromptSubmit", prompt),
                   ("PermissionRequest", dict(prompt, tool_name="Bash")),
                   ("Notification", dict(prompt, notification_type="permission_prompt"))]
        with tempfile.TemporaryDirectory() as root:
            events = os.path.join(os.path.realpath(root), "events")
            play(events, "asked", request, tool="claude-code")
            records = self.read_records(events)
            self.assertEqual(sorted(r[2]["event"] for r in records).count("needsInput"), 2, "two files")
            self.assertEqual(self.session_status(records)[("claude-code", "asked")]["event"], "needsInput")
            play(events, "asked", [("PostToolUse", dict(prompt, tool_name="Bash"))], tool="claude-code")
            self.assertEqual(self.session_status(self.read_records(events))[("claude-code", "asked")]["event"],
                             "started")

    def test_a_session_is_inactive_after_half_an_hour_without_records_unless_it_ended(self):
        then = datetime.datetime(2026, 12, 21, 10, tzinfo=datetime.timezone.utc).timestamp()
        for seconds_later, inactive in ((0, False), (1800, False), (1800.002, True), (86400, True)):
            self.assertEqual(self.inactive("2026-12-21T10:00:00.000Z", then + seconds_later), inactive, seconds_later)
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            events = os.path.join(root, "events")
            os.mkdir(events)
            old = {"version": 1, "tool": "codex", "source": "codex-hook", "roundID": "T", "eventID": "e",
                   "timestamp": "2020-01-01T00:00:00.000Z"}
            for name, session, event, launch in (("a.json", "running", "started", LAUNCH_1),
                                                 ("b.json", "ended", "disconnected", LAUNCH_2)):
                with open(os.path.join(events, name), "w") as f:
                    json.dump(dict(old, sessionID=session, event=event, launchID=launch.upper()), f)
            reader = os.path.join(root, "reader.py")
            with open(reader, "w", encoding="utf-8") as f:
                f.write(self.code)
            out = subprocess.run([sys.executable, reader, events], capture_output=True, text=True, check=True,
                                 timeout=30).stdout.splitlines()
        self.assertEqual(sorted(line.split()[4] for line in out), ["disconnected", "started,inactive"])

    def test_records_within_one_millisecond_are_ordered_by_file_name(self):
        record = {"version": 1, "tool": "codex", "sessionID": "tie", "roundID": "T", "source": "codex-hook",
                  "timestamp": "2026-12-21T10:00:00.000Z"}
        records = [("2026-12-21T10:00:00.000Z", "b.json", dict(record, event="resultReady", eventID="b")),
                   ("2026-12-21T10:00:00.000Z", "a.json", dict(record, event="started", eventID="a"))]
        self.assertEqual(self.session_status(records)[("codex", "tie")]["event"], "resultReady")
        self.assertEqual(self.session_status(list(reversed(records)))[("codex", "tie")]["event"], "resultReady")


def approved_turn(turn):
    """A Codex turn that waits for an approval of tool A, goes on and ends."""
    return [("UserPromptSubmit", {"turn_id": turn}), ("PermissionRequest", {"turn_id": turn, "tool_name": "A"}),
            ("PostToolUse", {"turn_id": turn, "tool_name": "A"}), ("Stop", {"turn_id": turn})]


def history(events):
    """(roundID, event) of each record in time order, and the number of files."""
    records = sorted((load(os.path.join(events, n)) for n in os.listdir(events)), key=lambda r: r["timestamp"])
    return [(r["roundID"], r["event"]) for r in records], len(records)


class GuideClaims(unittest.TestCase):
    """What the guide tells the application about refused runs and cleaning up."""

    def guide(self):
        with open(os.path.join(SOURCE, "docs", "reading-events.md"), encoding="utf-8") as f:
            return f.read()

    def test_the_check_run_tells_a_refused_hook_from_a_working_one(self):
        [payload] = re.findall(r"printf '(\{[^']*\})' \|", self.guide())
        session = json.loads(payload)["session_id"]
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            shared = os.path.join(root, "shared")
            os.mkdir(shared)
            os.chmod(shared, 0o775)  # writable by its group, not sticky: refused
            for place, refused in ((os.path.join(root, "own", "events"), False),
                                   (os.path.join(shared, "events"), True)):
                with self.subTest(refused=refused):
                    env = {"PATH": "/usr/bin:/bin", "TOLVANE_EVENT_DIR": place, "TOLVANE_EXPLAIN": "1"}
                    ran = subprocess.run([BINARY, "hook", "codex"], input=payload, env=env, capture_output=True,
                                         text=True, timeout=30)
                    self.assertEqual(ran.returncode, 0)
                    if refused:
                        self.assertRegex(ran.stderr, r"^Tolvane：.*\nreason: ancestor '.*shared' is writable by its group")
                        self.assertFalse(os.path.exists(place))
                    else:
                        self.assertEqual(ran.stderr, "")
                        [record] = [load(path) for path in glob.glob(os.path.join(place, "*.json"))]
                        self.assertEqual((record["sessionID"], record["event"]), (session, "idle"))
                        self.assertEqual(reader_functions(guide_reader())["read_records"](place), [],
                                         "the reader hides the check's session")

    def test_an_ended_session_resumed_after_its_state_and_lock_were_removed_records_as_before(self):
        first = [("SessionStart", {}), *approved_turn("T1"), ("SessionEnd", {})]
        resumed = [("SessionStart", {}), *approved_turn("T2"), ("SessionEnd", {})]
        results = []
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            for removed in (False, True):
                events = os.path.join(root, str(removed), "events")
                play(events, "s", first)
                state = os.path.join(root, str(removed), "bridge-state")
                [state_file] = glob.glob(os.path.join(state, "*.json"))
                self.assertEqual(load(state_file)["lastEvent"], "disconnected")  # what the guide says to look for
                if removed:
                    for name in os.listdir(state):
                        os.remove(os.path.join(state, name))
                play(events, "s", resumed)
                results.append(history(events))
        kept, cleaned = results
        self.assertEqual(cleaned, kept)
        words, files = cleaned
        # The resumed idle rewrote the first one's file, at its new time.
        self.assertEqual([event for _, event in words],
                         ["started", "needsInput", "started", "resultReady", "disconnected",
                          "idle", "started", "needsInput", "started", "resultReady", "disconnected"])
        self.assertEqual(files, 11, "the resumed idle rewrote the first; nothing else was overwritten")

    def test_a_running_session_s_state_removed_between_a_wait_and_its_tool_loses_the_started(self):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            events = os.path.join(root, "events")
            turn = approved_turn("T1")
            play(events, "s", turn[:2])
            for path in glob.glob(os.path.join(root, "bridge-state", "*")):
                os.remove(path)
            play(events, "s", turn[2:3])
            self.assertEqual([event for _, event in history(events)[0]], ["started", "needsInput"])

    def test_a_lock_removed_while_a_run_holds_it_lets_the_next_run_go_ahead(self):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            events = os.path.join(root, "events")
            play(events, "s", [("UserPromptSubmit", {"turn_id": "T1"})])
            [lock] = glob.glob(os.path.join(root, "bridge-state", "*.lock"))
            with open(lock, "rb") as held:
                fcntl.flock(held, fcntl.LOCK_EX)  # as a run of the session holds it
                os.remove(lock)
                play(events, "s", [("Stop", {"turn_id": "T1"})])  # returns: it did not wait
                self.assertEqual([event for _, event in history(events)[0]], ["started", "resultReady"])
            self.assertTrue(os.path.exists(lock), "the run made a new lock file beside the held one")


if __name__ == "__main__":
    unittest.main()
