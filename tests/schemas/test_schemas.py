"""The published schemas against files that real runs produce, and against
records with a member removed, retyped or added."""
import copy
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import jsonschema  # noqa: E402
from real_session import SOURCE, load, play_sessions  # noqa: E402

SCHEMAS = os.path.join(SOURCE, "schemas")
BINARY = os.environ["TOLVANE_BRIDGE_BINARY"]


def validator(name):
    store = {}
    for file in os.listdir(SCHEMAS):
        schema = load(os.path.join(SCHEMAS, file))
        store[schema["$id"]] = schema
    schema = load(os.path.join(SCHEMAS, name))
    jsonschema.Draft202012Validator.check_schema(schema)
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    return jsonschema.Draft202012Validator(schema, resolver=resolver)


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
