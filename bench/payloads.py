"""The payloads the bench scripts run the bridge on, written into the directory
given: a recording run's 2 KB payload and a quiet end's, and 1 MiB ones (one string,
small objects, Chinese text) with a long Chinese prompt. One place, so that every
script measures the same bytes.

Usage: python3 payloads.py DIR"""
import json, sys
work = sys.argv[1]
base = {"session_id": "5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05", "hook_event_name": "UserPromptSubmit",
        "turn_id": "turn-1", "cwd": "/home/dev/project"}
open(f"{work}/recording.json", "w").write(json.dumps(dict(base, prompt="p" * 1800)))
open(f"{work}/quiet.json", "w").write(json.dumps(dict(base, hook_event_name="SubagentStop", prompt="p" * 1800)))
head = json.dumps(base)[:-1] + ',"prompt":"'
open(f"{work}/big-string.json", "w").write(head + "p" * (1048576 - len(head) - 2) + '"}')
text = head[:-len('"prompt":"')] + '"items":['
item = '{"role":"user","n":1,"ok":true,"t":"abc"},'
text += item * ((1048576 - len(text) - 3) // len(item))
open(f"{work}/many-objects.json", "w").write(text.rstrip(",") + "]}")
# Chinese text, as the users write it: a long prompt (about 4,000
# characters, 12 KB) and a tool result of 1 MiB, each one string.
cjk = "请把这个函数改写成异步的，并补上单元测试；注意错误处理和日志，不要改动公开接口。"
def chinese(size):
    text = (cjk * (size // len(cjk.encode()) + 1)).encode()[:size]
    return text.decode(errors="ignore")
open(f"{work}/cjk-prompt.json", "w", encoding="utf-8").write(json.dumps(dict(base, prompt=chinese(12000)), ensure_ascii=False))
room = 1048576 - len(head.encode()) - 2
open(f"{work}/cjk-big.json", "w", encoding="utf-8").write(head + chinese(room) + '"}')
