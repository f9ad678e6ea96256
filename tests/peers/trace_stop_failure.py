"""How a Claude Code ends its StopFailure hook, traced: the peer tests'
session with a failed model request (the mock model's api-error scenario),
with the agent run under strace -f. Not a test: it prints what it saw.

    TOLVANE_BRIDGE_BINARY=build/test/tolvane-bridge PEERS_DIR=DIR \\
        python3 tests/peers/trace_stop_failure.py SESSIONS [--outlast]

DIR holds the agent as npm installs it there (`npm install --ignore-scripts
@anthropic-ai/claude-code@VERSION` in an empty directory). The StopFailure
hook's command carries a marker, so that its shell is told from the other
hooks' in the trace; with --outlast it sleeps 1 s before it runs the bridge,
so that it is still running when the agent exits. For each session: whether
the agent sent SIGTERM to the hook's process group or its shell, how long
after the shell started, whether the hook was still there to get it, any
SIGKILL, and the records; then the counts.
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_peers  # noqa: E402

MARK = "TOLVANE_MARK=StopFailure"


class TracedSession(test_peers.Session):
    def __init__(self, outlast):
        super().__init__("claude-code", "api-error", "Say hello.")
        self.outlast = outlast
        self.trace = os.path.join(self.root, "trace")

    def wrapper(self):
        path = os.path.join(self.root, "agent-wrapper")
        q = test_peers.q
        # -s 512: the whole hook command in each execve line.
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nexec strace -f -qq -tt --seccomp-bpf -s 512 -e trace=kill,tgkill,execve "
                    f"-o {q(self.trace)} {q(test_peers.claude_binary())} -p {q(self.prompt)} \"$@\"\n")
        os.chmod(path, 0o700)
        return path

    def prepare(self):
        launcher = super().prepare()
        hooks = os.path.join(os.path.dirname(launcher), "tolvane-status-plugin", "hooks", "hooks.json")
        with open(hooks, encoding="utf-8") as f:
            document = json.load(f)
        for entry in document["hooks"]["StopFailure"]:
            for hook in entry["hooks"]:
                command = hook["command"]
                hook["command"] = f"{MARK}; sleep 1; exec {command}" if self.outlast else f"{MARK} {command}"
        with open(hooks, "w", encoding="utf-8") as f:
            json.dump(document, f)
        return launcher


def seconds(stamp):
    hours, minutes, rest = stamp.split(":")
    return (int(hours) * 60 + int(minutes)) * 60 + float(rest)


def observe(lines):
    """What the trace shows of the StopFailure hook: (SIGTERM sent, ms after its shell started, delivered, SIGKILL)."""
    shell, started = None, None
    for line in lines:
        # strace pads the pid column with spaces.
        match = re.match(r"(\d+)\s+(\S+) execve\(\"[^\"]*\", \[.*" + MARK, line)
        if match:
            shell, started = match.group(1), seconds(match.group(2))
            break
    if shell is None:
        raise RuntimeError("the StopFailure hook's shell is not in the trace")
    sent = [line for line in lines if re.search(r"\bkill\(-?%s, SIGTERM\)" % shell, line)]
    delivered = any(line.split()[0] == shell and "--- SIGTERM" in line for line in lines)
    killed = any(re.search(r"\bkill\(-%s, SIGKILL\)" % shell, line) for line in lines)
    after = (seconds(sent[0].split()[1]) - started) * 1000 if sent else None
    return bool(sent), after, delivered, killed


def main():
    sessions = int(sys.argv[1])
    outlast = "--outlast" in sys.argv[2:]
    counts = {"sent": 0, "delivered": 0, "SIGKILL": 0, "disconnected": 0}
    for number in range(sessions):
        session = TracedSession(outlast)
        try:
            words = [record["event"] for record in session.run()]
            with open(session.trace, encoding="utf-8") as f:
                sent, after, delivered, killed = observe(f.read().splitlines())
        finally:
            session.close()
        counts["sent"] += sent
        counts["delivered"] += delivered
        counts["SIGKILL"] += killed
        counts["disconnected"] += "disconnected" in words
        when = f"{after:.1f} ms after its shell started" if sent else "-"
        print(f"session {number}: SIGTERM sent {sent} ({when}), found it running {delivered}, SIGKILL {killed}; "
              f"records {words}", flush=True)
    print(f"{sessions} sessions{' (a hook that outlasts the exit)' if outlast else ''}: SIGTERM sent to the "
          f"StopFailure hook in {counts['sent']}, found it running in {counts['delivered']}, SIGKILL in "
          f"{counts['SIGKILL']}; `disconnected` recorded in {counts['disconnected']}", flush=True)


if __name__ == "__main__":
    main()
