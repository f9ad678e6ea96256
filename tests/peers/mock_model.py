#!/usr/bin/env python3
"""A mock of the two agents' model APIs on 127.0.0.1, for the peer tests.

It speaks just enough of the Messages API (Claude Code: POST /v1/messages,
streamed as server-sent events) and of the Responses API (Codex: POST
/v1/responses, streamed) to drive one scenario:

  text        a plain text reply
  tool-auto   a shell tool call the agent runs without asking (echo hi),
              then text once the tool result comes back
  tool-ask    a shell tool call that needs approval, then text
  api-error   HTTP 500 with an error body (Claude Code)
  stall       a text reply that stops before it is done, for an interrupt
  by-prompt   each turn as its prompt asks (PROMPTS below): one server for a
              whole interactive session

With --fail KIND, the turn's model requests that --fail-requests selects
(counted from 1 over the requests that offer tools, so that a title or
classifier request counts for nothing) fail instead: HTTP 500, 503, 429 or
400 with an error body; "response.failed", a stream that reports the
response failed; "drop", a stream closed before the response completed.
In by-prompt, the prompt selects the failing requests of its own turn, and
the kind is --fail's (500 without it).

It serves at most --max-requests requests and stops by itself after
--lifetime seconds. The port it listens on is written to --port-file.
Every request is logged as one JSON line to --log (path and a summary), and
so is each reply held open by the stall ("held_open"), once its first part
is sent.
"""
import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = None
COUNT = 0
TURN_REQUESTS = 0
COUNT_LOCK = threading.Lock()
FAIL_KINDS = ("500", "503", "429", "400", "response.failed", "drop")
# by-prompt: the prompt as typed, the scenario of its turn, and which of the
# turn's requests fail (None: none).
PROMPTS = {
    "Say hello.": ("text", None),
    "Say hello slowly.": ("stall", None),
    "Touch a file in /tmp.": ("tool-ask", None),
    "Fail.": ("text", "*"),
    "Fail once.": ("text", "1"),
}
TURN_COUNTS = {}


def selected(selection, number):
    """Whether request `number` is in `selection`: "*", or comma-separated N, N-M and N- parts."""
    for part in selection.split(","):
        first, dash, last = part.strip().partition("-")
        if part.strip() == "*" or (not dash and first and int(first) == number):
            return True
        if dash and int(first) <= number and (not last or number <= int(last)):
            return True
    return False


def sse(handler, event, data):
    handler.wfile.write(f"event: {event}\ndata: {json.dumps(data)}\n\n".encode())
    handler.wfile.flush()


def start_stream(handler):
    # No length is known ahead: the stream ends when the connection closes.
    handler.send_header("content-type", "text/event-stream")
    handler.send_header("cache-control", "no-cache")
    handler.send_header("connection", "close")
    handler.end_headers()
    handler.close_connection = True


def log(entry):
    if ARGS.log:
        with open(ARGS.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def typed_texts(content, kind):
    """The texts of a message's content that a person typed (not the agents'
    own context, which they send in angle brackets)."""
    if isinstance(content, str):
        content = [{"type": kind, "text": content}]
    return [block.get("text", "") for block in content or [] if isinstance(block, dict) and block.get("type") == kind
            and not block.get("text", "").lstrip().startswith("<")]


def last_prompt(body):
    """The last prompt of the conversation and how many prompts it holds."""
    if "input" in body:
        messages = [item.get("content") for item in body.get("input") or []
                    if isinstance(item, dict) and item.get("type") == "message" and item.get("role") == "user"]
        kind = "input_text"
    else:
        messages = [m.get("content") for m in body.get("messages") or []
                    if isinstance(m, dict) and m.get("role") == "user"]
        kind = "text"
    prompts = [texts[-1].strip() for texts in (typed_texts(content, kind) for content in messages) if texts]
    return (prompts[-1] if prompts else ""), len(prompts)


# ---- Claude Code: Messages API -------------------------------------------

def claude_has_tool_result(body):
    # Some versions (2.1.268 to 2.1.312) send a "system" message after the
    # tool result: the conversation's last word is the last other message.
    messages = [m for m in body.get("messages") or [] if isinstance(m, dict) and m.get("role") != "system"]
    if not messages:
        return False
    content = messages[-1].get("content")
    return isinstance(content, list) and any(
        isinstance(block, dict) and block.get("type") == "tool_result" for block in content)


def claude_offers(body, name):
    return any(tool.get("name") == name for tool in body.get("tools") or [])


def tool_command(scenario):
    """The shell command of a tool scenario: one the agent runs without
    asking, or one that writes outside the project."""
    if scenario == "tool-auto":
        return "echo hi"
    return "touch /tmp/tolvane-peer-outside-" + str(os.getpid())


def claude_blocks(body, scenario):
    """The content blocks of the reply for the scenario."""
    wants_tool = scenario in ("tool-auto", "tool-ask") and claude_offers(body, "Bash")
    if wants_tool and not claude_has_tool_result(body):
        command = tool_command(scenario)
        return [{"type": "tool_use", "id": f"toolu_mock_{time.monotonic_ns()}", "name": "Bash",
                 "input": {"command": command, "description": "Run a command"}}], "tool_use"
    return [{"type": "text", "text": "Hello from the mock model."}], "end_turn"


def claude_is_classifier(body):
    """Auto mode's own question about a tool call, not the session's turn."""
    return "</severity>" in (body.get("stop_sequences") or [])


def claude_messages(handler, body, scenario):
    if claude_is_classifier(body):
        # The least alarming answer, cut where the stop sequence would cut it.
        handler.reply_json(200, {"id": "msg_mock_classifier", "type": "message", "role": "assistant",
                                 "model": body.get("model", "mock"), "content": [{"type": "text", "text": "<severity>low"}],
                                 "stop_reason": "stop_sequence", "stop_sequence": "</severity>",
                                 "usage": {"input_tokens": 10, "output_tokens": 3}})
        return
    if scenario == "api-error":
        handler.reply_json(500, {"type": "error", "error": {"type": "api_error", "message": "mock failure"}})
        return
    blocks, stop_reason = claude_blocks(body, scenario)
    message = {"id": "msg_mock", "type": "message", "role": "assistant", "model": body.get("model", "mock"),
               "content": [], "stop_reason": None, "stop_sequence": None,
               "usage": {"input_tokens": 10, "output_tokens": 1}}
    if not body.get("stream"):
        message.update(content=blocks, stop_reason=stop_reason)
        handler.reply_json(200, message)
        return
    handler.send_response(200)
    start_stream(handler)
    sse(handler, "message_start", {"type": "message_start", "message": message})
    for index, block in enumerate(blocks):
        if block["type"] == "text":
            sse(handler, "content_block_start",
                {"type": "content_block_start", "index": index, "content_block": {"type": "text", "text": ""}})
            sse(handler, "content_block_delta",
                {"type": "content_block_delta", "index": index, "delta": {"type": "text_delta", "text": block["text"]}})
            if scenario == "stall":
                log({"held_open": scenario, "time": time.time()})
                time.sleep(ARGS.stall)
                return
        else:
            start = dict(block, input={})
            sse(handler, "content_block_start", {"type": "content_block_start", "index": index, "content_block": start})
            sse(handler, "content_block_delta",
                {"type": "content_block_delta", "index": index,
                 "delta": {"type": "input_json_delta", "partial_json": json.dumps(block["input"])}})
        sse(handler, "content_block_stop", {"type": "content_block_stop", "index": index})
    sse(handler, "message_delta", {"type": "message_delta", "delta": {"stop_reason": stop_reason, "stop_sequence": None},
                                   "usage": {"output_tokens": 5}})
    sse(handler, "message_stop", {"type": "message_stop"})


# ---- Codex: Responses API --------------------------------------------------

def codex_has_tool_output(body):
    """Whether a tool's output came back since the last prompt."""
    items = [item for item in body.get("input") or [] if isinstance(item, dict)]
    prompts = [i for i, item in enumerate(items) if item.get("type") == "message" and item.get("role") == "user"
               and typed_texts(item.get("content"), "input_text")]
    since = prompts[-1] if prompts else 0
    return any(item.get("type") == "function_call_output" for item in items[since:])


def codex_shell_tool(body):
    names = [tool.get("name") for tool in body.get("tools") or [] if isinstance(tool, dict)]
    for name in ("exec_command", "shell_command", "shell"):
        if name in names:
            return name
    return None


def codex_arguments(tool, command, escalate):
    if tool == "shell":
        arguments = {"command": ["bash", "-lc", command]}
    elif tool == "shell_command":
        arguments = {"command": command}
    else:
        arguments = {"cmd": command}
    if escalate:
        arguments.update(sandbox_permissions="require_escalated", justification="The test needs to write outside.")
    return json.dumps(arguments)


def codex_responses(handler, body, scenario):
    handler.send_response(200)
    start_stream(handler)
    response = {"id": "resp_mock", "object": "response", "created_at": int(time.time()), "status": "in_progress",
                "model": body.get("model", "mock-model"), "output": []}
    sse(handler, "response.created", {"type": "response.created", "response": response})
    tool = codex_shell_tool(body)
    if scenario in ("tool-auto", "tool-ask") and tool and not codex_has_tool_output(body):
        command = tool_command(scenario)
        call = f"call_mock_{time.monotonic_ns()}"  # one per call: a later turn's call is another
        item = {"type": "function_call", "id": "fc_" + call, "call_id": call, "name": tool,
                "arguments": codex_arguments(tool, command, scenario == "tool-ask"), "status": "completed"}
        sse(handler, "response.output_item.added", {"type": "response.output_item.added", "output_index": 0,
                                                    "item": dict(item, status="in_progress")})
    else:
        text = "Hello from the mock model."
        item = {"type": "message", "id": "msg_mock_1", "role": "assistant", "status": "completed",
                "content": [{"type": "output_text", "text": text, "annotations": []}]}
        sse(handler, "response.output_item.added",
            {"type": "response.output_item.added", "output_index": 0,
             "item": dict(item, status="in_progress", content=[])})
        sse(handler, "response.output_text.delta", {"type": "response.output_text.delta", "item_id": "msg_mock_1",
                                                    "output_index": 0, "content_index": 0, "delta": text})
        if scenario == "stall":
            # Leave the reply unfinished long enough for an interrupt; the
            # log's line says the part before the pause was sent.
            log({"held_open": scenario, "time": time.time()})
            time.sleep(ARGS.stall)
            return
    sse(handler, "response.output_item.done", {"type": "response.output_item.done", "output_index": 0, "item": item})
    usage = {"input_tokens": 10, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 5,
             "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 15}
    sse(handler, "response.completed",
        {"type": "response.completed", "response": dict(response, status="completed", output=[item], usage=usage)})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.reply_json(404, {"error": "not found"})

    def do_POST(self):
        global COUNT, TURN_REQUESTS
        with COUNT_LOCK:
            COUNT += 1
            count = COUNT
        length = int(self.headers.get("content-length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw or b"{}")
        except ValueError:
            body = {}
        path = self.path.split("?")[0]
        tools = [t.get("name") for t in body.get("tools") or [] if isinstance(t, dict)][:50]
        entry = {"path": self.path if not claude_is_classifier(body) else "classifier",
                 "stream": bool(body.get("stream")), "tools": tools}
        failure, scenario, failing = None, ARGS.scenario, ARGS.fail_requests if ARGS.fail else None
        if scenario == "by-prompt":
            prompt, turn = last_prompt(body)
            scenario, failing = PROMPTS.get(prompt, ("text", None))
            entry.update(prompt=prompt, scenario=scenario)
        if path.endswith(("/messages", "/responses")) and tools and not claude_is_classifier(body):
            with COUNT_LOCK:
                TURN_REQUESTS += 1
                entry["turn_request"] = TURN_REQUESTS
                if ARGS.scenario == "by-prompt":
                    TURN_COUNTS[turn] = TURN_COUNTS.get(turn, 0) + 1
                    entry["turn_request"] = TURN_COUNTS[turn]
            if failing and selected(failing, entry["turn_request"]):
                failure = entry["failed"] = ARGS.fail or "500"
        entry["time"] = time.time()
        log(entry)
        if count > ARGS.max_requests:
            self.reply_json(429, {"type": "error", "error": {"type": "rate_limit_error", "message": "request budget spent"}})
            return
        try:
            if failure:
                self.fail(failure, claude=path.endswith("/messages"))
            elif path.endswith("/messages/count_tokens"):
                self.reply_json(200, {"input_tokens": 10})
            elif path.endswith("/messages"):
                claude_messages(self, body, scenario)
            elif path.endswith("/responses"):
                codex_responses(self, body, scenario)
            else:
                self.reply_json(404, {"error": "not found"})
        except (BrokenPipeError, ConnectionResetError):
            pass

    def fail(self, kind, claude):
        """A failed model request of the kind --fail names."""
        if kind.isdigit():
            error = {"400": "invalid_request_error", "429": "rate_limit_error"}.get(kind, "api_error")
            if claude:
                self.reply_json(int(kind), {"type": "error", "error": {"type": error, "message": "mock failure"}})
            else:
                self.reply_json(int(kind), {"error": {"type": error, "code": error, "message": "mock failure"}})
            return
        self.send_response(200)
        start_stream(self)
        if claude:
            sse(self, "message_start", {"type": "message_start", "message": {
                "id": "msg_mock", "type": "message", "role": "assistant", "model": "mock", "content": [],
                "stop_reason": None, "stop_sequence": None, "usage": {"input_tokens": 10, "output_tokens": 1}}})
            if kind == "response.failed":
                sse(self, "error", {"type": "error", "error": {"type": "api_error", "message": "mock failure"}})
            return
        response = {"id": "resp_mock", "object": "response", "created_at": int(time.time()), "status": "in_progress",
                    "model": "mock-model", "output": []}
        sse(self, "response.created", {"type": "response.created", "response": response})
        if kind == "response.failed":
            sse(self, "response.failed", {"type": "response.failed", "response": dict(
                response, status="failed", error={"code": "server_error", "message": "mock failure"})})
        # "drop": the connection closes with the response unfinished.

    def reply_json(self, status, value):
        payload = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    parser.add_argument("--max-requests", type=int, default=40)
    parser.add_argument("--lifetime", type=float, default=120)
    parser.add_argument("--stall", type=float, default=30)
    parser.add_argument("--fail", choices=FAIL_KINDS)
    parser.add_argument("--fail-requests", default="*")
    ARGS = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    timer = threading.Timer(ARGS.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    with open(ARGS.port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(ARGS.port_file + ".part", ARGS.port_file)
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
