"""The published schemas against files that real runs produce, and against
records with a member removed, retyped or added. Each schema is used on its
own, as a reader who has only that file does: every reference in it is
local, and it validates with no network, under this Python's jsonschema and
under Debian's (python3-jsonschema) where that is installed."""
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import jsonschema  # noqa: E402
from real_session import SOURCE, load, play_sessions  # noqa: E402

SCHEMAS = os.path.join(SOURCE, "schemas")
BINARY = os.environ["TOLVANE_BRIDGE_BINARY"]
# Debian's python3-jsonschema is installed for the system's python3.


def debian_python():
    """Debian's own python3, as its package lists it; absent off Debian (a Mac)."""
    dpkg = shutil.which("dpkg-query")
    if dpkg is None:
        return None
    listed = subprocess.run([dpkg, "-L", "python3-minimal"], capture_output=True, text=True, timeout=60,
                            check=False).stdout.split()
    return next((path for path in listed
                 if os.path.basename(path) == "python3" and os.path.isfile(path) and os.access(path, os.X_OK)), None)


DEBIAN_PYTHON = debian_python()


def validator(name):
    """The validator of one schema file, made from that file alone."""
    schema = load(os.path.join(SCHEMAS, name))
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    return cls(schema)


def references(node):
    """Every "$ref" value in a schema document."""
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "$ref":
                yield value
            else:
                yield from references(value)
    elif isinstance(node, list):
        for value in node:
            yield from references(value)


# Run by each Python under test: validates records against schema files
# loaded one at a time, with every connection refused (and counted), and
# prints the jsonschema version and what failed.
OFFLINE_CHECK = r"""
import json, socket, sys
attempts = []
def refused(*arguments, **keywords):
    attempts.append(arguments[:1])
    raise OSError("this check has no network")
socket.socket.connect = refused
socket.create_connection = refused
socket.getaddrinfo = refused
import importlib.metadata, jsonschema
problems = []
for schema_path, good, bad in json.load(sys.stdin):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    try:
        check = jsonschema.validators.validator_for(schema)(schema)
        for record in good:
            for error in check.iter_errors(record):
                problems.append(f"{schema_path}: {error.message}")
        for record in bad:
            if check.is_valid(record):
                problems.append(f"{schema_path}: accepted {json.dumps(record)}")
    except Exception as error:
        problems.append(f"{schema_path}: {type(error).__name__}: {error}")
print(json.dumps({"version": importlib.metadata.version("jsonschema"), "problems": problems,
                  "connections": len(attempts)}))
"""


def pythons_with_jsonschema():
    """This Python and Debian's, each once, where jsonschema imports."""
    found = {}
    for candidate in (sys.executable, DEBIAN_PYTHON, shutil.which("python3")):
        if not candidate or not os.path.exists(candidate):
            continue
        probe = subprocess.run([candidate, "-c", "import importlib.metadata as m; print(m.version('jsonschema'))"],
                               capture_output=True, text=True, timeout=60, check=False)
        if probe.returncode == 0:
            found.setdefault(probe.stdout.strip() + " " + os.path.realpath(candidate), candidate)
    return list(found.values())


class RealFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.files = play_sessions(BINARY, os.path.realpath(cls.tmp.name))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_event_records(self):
        check = validator("event-record.schema.json")
        self.assertGreater(len(self.files["event_files"]), 10)
        words = set()
        for path in self.files["event_files"]:
            record = load(path)
            check.validate(record)
            words.add(record["event"])
        self.assertGreaterEqual(words, {"idle", "started", "needsInput", "resultReady", "failed", "disconnected"})

    def test_state_records(self):
        check = validator("session-state.schema.json")
        self.assertEqual(len(self.files["state_files"]), 2)
        for path in self.files["state_files"]:
            check.validate(load(path))

    def test_hook_documents_and_manifest(self):
        hooks = validator("session-hooks.schema.json")
        manifest = validator("plugin-manifest.schema.json")
        for launcher in self.files["launchers"]:
            run = os.path.dirname(launcher)
            hooks.validate(load(os.path.join(run, "hooks.json")))
            plugin = os.path.join(run, "tolvane-status-plugin")
            if os.path.isdir(plugin):
                hooks.validate(load(os.path.join(plugin, "hooks", "hooks.json")))
                manifest.validate(load(os.path.join(plugin, ".claude-plugin", "plugin.json")))

    def test_every_reference_is_local_and_shared_definitions_agree(self):
        names = sorted(os.listdir(SCHEMAS))
        self.assertEqual(names, ["event-record.schema.json", "plugin-manifest.schema.json",
                                 "session-hooks.schema.json", "session-state.schema.json"])
        definitions = {}
        for name in names:
            schema = load(os.path.join(SCHEMAS, name))
            for reference in references(schema):
                with self.subTest(schema=name, reference=reference):
                    self.assertTrue(reference.startswith("#/$defs/"), "a reference outside the file")
                    self.assertIn(reference.split("/")[-1], schema.get("$defs", {}))
            for key, definition in schema.get("$defs", {}).items():
                definitions.setdefault(key, []).append((name, definition))
        # A definition in more than one file is one definition copied.
        for key, copies in definitions.items():
            with self.subTest(definition=key):
                self.assertEqual(len({json.dumps(d, sort_keys=True) for _, d in copies}), 1, copies)
        self.assertEqual(len(definitions["eventWord"]), 2)

    def test_each_schema_alone_offline_with_each_jsonschema(self):
        event = next(r for r in map(load, self.files["event_files"]) if r["tool"] == "codex")
        state = load(self.files["state_files"][0])
        run = os.path.dirname(self.files["launchers"][1])
        plugin = os.path.join(run, "tolvane-status-plugin")
        documents = [load(os.path.join(os.path.dirname(launcher), "hooks.json")) for launcher in self.files["launchers"]]
        documents.append(load(os.path.join(plugin, "hooks", "hooks.json")))
        manifest = load(os.path.join(plugin, ".claude-plugin", "plugin.json"))
        wrong_timeout = copy.deepcopy(documents[0])
        wrong_timeout["hooks"]["Stop"][0]["hooks"][0]["timeout"] = "3"
        # Each refused record breaks a rule reached through a reference.
        cases = [
            ("event-record.schema.json", list(map(load, self.files["event_files"])),
             [dict(event, event="waiting"), dict(event, timestamp="2025-03-14T09:26:53Z"),
              dict(event, taskID=event["taskID"].lower())]),
            ("session-state.schema.json", list(map(load, self.files["state_files"])),
             [dict(state, lastEvent="waiting"), dict(state, lastTimestamp="yesterday")]),
            ("session-hooks.schema.json", documents, [wrong_timeout]),
            ("plugin-manifest.schema.json", [manifest], [dict(manifest, version=1)]),
        ]
        self.assertIn("lastEvent", state)
        self.assertIn("lastTimestamp", state)
        payload = json.dumps([(os.path.join(SCHEMAS, name), good, bad) for name, good, bad in cases])
        pythons = pythons_with_jsonschema()
        self.assertIn(sys.executable, pythons)
        versions = []
        for python in pythons:
            with self.subTest(python=python):
                completed = subprocess.run([python, "-c", OFFLINE_CHECK], input=payload, capture_output=True,
                                           text=True, timeout=120, check=False)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                result = json.loads(completed.stdout)
                versions.append(f"{result['version']} ({python})")
                self.assertEqual(result["problems"], [])
                self.assertEqual(result["connections"], 0)
        print("schemas validated offline with jsonschema " + ", ".join(versions), file=sys.stderr)
        if DEBIAN_PYTHON is None:
            return  # not Debian (a Mac): this Python's jsonschema only
        debian = subprocess.run([DEBIAN_PYTHON, "-c", "import jsonschema"], capture_output=True, timeout=60,
                                check=False)
        if debian.returncode == 0:
            self.assertIn(DEBIAN_PYTHON, pythons)

    def test_changed_records_fail(self):
        event = next(r for r in map(load, self.files["event_files"]) if r["tool"] == "codex")
        state = load(self.files["state_files"][0])
        run = os.path.dirname(self.files["launchers"][1])
        document = load(os.path.join(run, "hooks.json"))
        codex_document = load(os.path.join(os.path.dirname(self.files["launchers"][0]), "hooks.json"))
        manifest = load(os.path.join(run, "tolvane-status-plugin", ".claude-plugin", "plugin.json"))

        def changed(record, change):
            record = copy.deepcopy(record)
            change(record)
            return record

        cases = [
            ("event-record.schema.json", event, [
                lambda r: r.pop("eventID"), lambda r: r.pop("timestamp"), lambda r: r.pop("version"),
                lambda r: r.update(version="1"), lambda r: r.update(waitSequence=1),
                lambda r: r.update(event="waiting"), lambda r: r.update(eventID=r["eventID"].upper()),
                lambda r: r.update(timestamp="2025-03-14T09:26:53Z"), lambda r: r.update(taskID=r["taskID"].lower()),
                lambda r: r.update(projectKey=None), lambda r: r.update(tool="claude-code"),
            ]),
            ("session-state.schema.json", state, [
                lambda r: r.pop("waitSequence"), lambda r: r.update(waitSequence="1"),
                lambda r: r.update(waitSequence=1.5), lambda r: r.update(lastEvent=7), lambda r: r.update(extra=1),
            ]),
            ("session-hooks.schema.json", document, [
                lambda r: r["hooks"].pop("Stop"),
                lambda r: r["hooks"]["Stop"][0]["hooks"][0].update(timeout="3"),
                lambda r: r["hooks"]["Stop"][0].update(matcher="x"),
                lambda r: r["hooks"]["Notification"][0].pop("matcher"),
                lambda r: r["hooks"].update(PreToolUse=r["hooks"]["Stop"]),
                lambda r: r["hooks"]["Stop"][0]["hooks"].append(r["hooks"]["Stop"][0]["hooks"][0]),
            ]),
            ("session-hooks.schema.json", codex_document, [
                lambda r: r["hooks"].pop("PostModelRequest"), lambda r: r["hooks"].pop("PreModelRequest"),
                lambda r: r["hooks"].update(StopFailure=r["hooks"]["Stop"]),
            ]),
            ("plugin-manifest.schema.json", manifest, [
                lambda r: r.pop("name"), lambda r: r.update(version=1), lambda r: r.update(hooks="./hooks"),
            ]),
        ]
        for name, record, changes in cases:
            check = validator(name)
            check.validate(record)
            for index, change in enumerate(changes):
                with self.subTest(schema=name, change=index):
                    self.assertFalse(check.is_valid(changed(record, change)))


if __name__ == "__main__":
    unittest.main()
