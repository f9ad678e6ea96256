#!/usr/bin/env python3
"""A stand-in for a coding agent, for the demo and the tests.

It takes its session hooks the way the real agents do: Codex from its "-c"
overrides, read as TOML; Claude Code from the plugin directory given with
"--plugin-dir", read from hooks/hooks.json. It then plays a short scripted
session, running each configured hook command through /bin/sh -c with the
event's JSON payload on standard input, as the agents' hook systems do.

STAND_IN_LOG, if set, names a file that receives one JSON line per hook
command run: the event, the command line and its exit status.
"""
import json
import os
import re
import subprocess
import sys
import uuid

try:
    import tomllib
except ModuleNotFoundError:  # before Python 3.11, such as a Mac's own python3
    sys.exit(f"stand_in_agent.py needs Python 3.11 or later (for tomllib), not {sys.version.split()[0]}: "
             "start it with one, as scripts/demo.sh does")


def codex_hooks(arguments):
    hooks = {}
    index = 0
    while index < len(arguments):
        if arguments[index] == "-c" and index + 1 < len(arguments):
            override = tomllib.loads(arguments[index + 1])
            for event, entries in override.get("hooks", {}).items():
                hooks.setdefault(event, []).extend(entries)
            index += 2
        else:
            index += 1
    return hooks


def claude_code_hooks(arguments):
    plugin = arguments[arguments.index("--plugin-dir") + 1]
    with open(os.path.join(plugin, ".claude-plugin", "plugin.json"), encoding="utf-8") as manifest:
        json.load(manifest)
    with open(os.path.join(plugin, "hooks", "hooks.json"), encoding="utf-8") as document:
        return json.load(document)["hooks"]


def session(tool):
    """The scripted session: (hook event name, payload fields)."""
    session_id = str(uuid.uuid4())
    turn_key = "turn_id" if tool == "codex" else "prompt_id"
    first, second = str(uuid.uuid4()), str(uuid.uuid4())
    shell = "exec_command" if tool == "codex" else "Bash"

    def model_request(turn, attempt, status):
        """Codex's hooks around one model request (Claude Code has none)."""
        if tool != "codex":
            return []
        request = {"turn_id": turn, "kind": "sampling", "request_id": str(uuid.uuid5(uuid.NAMESPACE_URL, turn)),
                   "attempt_number": attempt}
        error = "stream disconnected before completion" if status == "failed" else None
        return [("PreModelRequest", request), ("PostModelRequest", dict(request, status=status, error=error))]

    steps = [
        ("SessionStart", {"source": "startup"}),
        ("UserPromptSubmit", {turn_key: first, "prompt": "list the files"}),
        *model_request(first, 1, "completed"),
        ("PermissionRequest", {turn_key: first, "tool_name": shell, "tool_input": {"command": "ls"}}),
    ]
    if tool == "claude-code":
        steps.append(("Notification", {turn_key: first, "notification_type": "permission_prompt"}))
        steps.append(("Notification", {turn_key: first, "notification_type": "idle_prompt"}))
    steps += [
        ("PostToolUse", {turn_key: first, "tool_name": shell, "tool_use_id": "call_1"}),
        ("PostToolUse", {turn_key: first, "tool_name": shell, "tool_use_id": "call_2"}),
        ("Stop", {turn_key: first, "last_assistant_message": "done"}),
        ("UserPromptSubmit", {turn_key: second, "prompt": "thanks"}),
        # A failed model request that Codex retries, to success.
        *model_request(second, 1, "failed"),
        *model_request(second, 2, "completed"),
        ("Stop", {turn_key: second}),
        ("SessionEnd", {"reason": "exit"}),
    ]
    for name, fields in steps:
        payload = {"session_id": session_id, "hook_event_name": name, "cwd": os.getcwd()}
        payload.update(fields)
        yield name, payload


def matches(entry, payload):
    matcher = entry.get("matcher")
    if matcher is None or payload["hook_event_name"] != "Notification":
        return True
    return re.fullmatch(matcher, payload.get("notification_type", "")) is not None


def main():
    arguments = sys.argv[1:]
    tool = "claude-code" if "--plugin-dir" in arguments else "codex"
    hooks = claude_code_hooks(arguments) if tool == "claude-code" else codex_hooks(arguments)
    log_path = os.environ.get("STAND_IN_LOG")
    log = open(log_path, "a", encoding="utf-8") if log_path else None
    for name, payload in session(tool):
        for entry in hooks.get(name, []):
            if not matches(entry, payload):
                continue
            for handler in entry.get("hooks", []):
                if handler.get("type") != "command":
                    continue
                completed = subprocess.run(
                    ["/bin/sh", "-c", handler["command"]],
                    input=json.dumps(payload).encode(),
                    capture_output=True,
                    timeout=handler.get("timeout", 3),
                    check=False,
                )
                if log:
                    log.write(json.dumps({"event": name, "command": handler["command"],
                                          "status": completed.returncode,
                                          "stderr": completed.stderr.decode(errors="replace")}) + "\n")
    if log:
        log.close()
    print(f"stand-in {tool}: session played in {os.getcwd()}")


if __name__ == "__main__":
    main()
