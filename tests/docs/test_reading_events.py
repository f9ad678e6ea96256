"""The example reader of the reading guide, run against the files of a real
run: it must name every session with its last event."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from real_session import SOURCE, TASK, play_sessions  # noqa: E402

BINARY = os.environ["TOLVANE_BRIDGE_BINARY"]


class ExampleReader(unittest.TestCase):
    def test_reader_reports_each_session_once_with_its_last_event(self):
        with open(os.path.join(SOURCE, "docs", "reading-events.md"), encoding="utf-8") as guide:
            blocks = re.findall(r"```python\n(.*?)```", guide.read(), re.S)
        self.assertEqual(len(blocks), 1)
        with tempfile.TemporaryDirectory() as root:
            files = play_sessions(BINARY, root)
            # A write in progress must be skipped, not parsed.
            with open(os.path.join(files["events"], ".0F0F0F0F-0000-4000-8000-000000000000.tmp"), "w") as partial:
                partial.write('{"event":"start')
            reader = os.path.join(root, "reader.py")
            with open(reader, "w", encoding="utf-8") as f:
                f.write(blocks[0])
            out = subprocess.run([sys.executable, reader, files["events"]], capture_output=True, text=True,
                                 check=True, timeout=30).stdout.splitlines()
        self.assertEqual(len(out), 2, out)
        tools = sorted(line.split()[0] for line in out)
        self.assertEqual(tools, ["claude-code", "codex"])
        for line in out:
            _, _, event, task = line.split()
            self.assertEqual(event, "disconnected")
            self.assertEqual(task, TASK.upper())


if __name__ == "__main__":
    unittest.main()
