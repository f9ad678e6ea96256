"""Produces the files of real runs for the Python tests: a prepared launcher
for each agent, run under zsh with the stand-in agent, so that the events
directory, the state directory and the run directories hold what the program
writes for a short session."""
import glob
import json
import os
import subprocess
import sys
import uuid

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Run with the tests' own Python (CMake writes this file), not a python3 of PATH's.
STAND_IN = os.environ.get("TOLVANE_STAND_IN_AGENT", os.path.join(SOURCE, "scripts", "stand_in_agent.py"))
TASK = "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"


def play_sessions(binary, root):
    """Returns a dict of the produced paths under `root`."""
    events = os.path.join(root, "base", "events")
    project = os.path.join(root, "project")
    os.makedirs(project, exist_ok=True)
    env = {"PATH": os.path.dirname(sys.executable) + ":/usr/local/bin:/usr/bin:/bin", "HOME": os.path.join(root, "home"),
           "TOLVANE_EVENT_DIR": events, "LANG": "C.UTF-8"}
    launchers = []
    for tool in ("codex", "claude-code"):
        prepared = subprocess.run(
            [binary, "prepare", tool, "--task", TASK, "--launch-id", str(uuid.uuid4()), "--project", project,
             "--tool-path", STAND_IN], env=env, capture_output=True, text=True, check=True, timeout=30)
        launcher = prepared.stdout.strip()
        subprocess.run(["zsh", launcher], env=env, capture_output=True, check=True, timeout=60)
        launchers.append(launcher)
    return {
        "events": events,
        "event_files": sorted(glob.glob(os.path.join(events, "*.json"))),
        "state_files": sorted(glob.glob(os.path.join(root, "base", "bridge-state", "*.json"))),
        "launchers": launchers,
    }


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)
