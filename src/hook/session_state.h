// Per-session state between hook runs: where it lives, and the pure
// decisions taken from the stored record and the payload (rounds, the
// resume gate, waits, the record to store next).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hook/event_word.h"
#include "hook/hook_input.h"
#include "records/records.h"

namespace tolvane {

// sha256Hex of tool, one NUL, session ID: names the session's two files.
std::string sessionKey(const std::string& tool, const std::string& sessionID);

struct RoundDecision {
  EventWord event;                      // possibly changed to "unknown"
  std::string recordRound;              // the event record's roundID
  std::optional<std::string> newRound;  // the roundID stored for the next run
  bool currentRound = false;            // newRound present and equal to recordRound

  friend bool operator==(const RoundDecision&, const RoundDecision&) = default;
};

struct WaitDecision {
  std::int64_t waitSequence = 0;
  std::optional<std::string> waitingTool;

  friend bool operator==(const WaitDecision&, const WaitDecision&) = default;
};

bool isLifecycleHook(HookEvent event);

// The turn key's bounded text (160): "turn_id" for codex, "prompt_id" for claude-code.
std::optional<std::string> turnID(const HookInput& input);

// The bounded text (160) of "tool_name".
std::optional<std::string> toolName(const HookInput& input);

RoundDecision decideRound(const HookInput& input, EventWord event, const SessionPointer& stored,
                          const std::optional<std::string>& turn);

// Asked only for "PostToolUse": false means a quiet end.
bool passesResumeGate(const RoundDecision& round, const SessionPointer& stored,
                      const std::optional<std::string>& toolName);

WaitDecision decideWait(const RoundDecision& round, const SessionPointer& stored,
                        const std::optional<std::string>& toolName);

SessionPointer nextSessionPointer(const RoundDecision& round, const WaitDecision& wait, const SessionPointer& stored,
                                  HookEvent hookEvent, const std::string& timestamp);

}  // namespace tolvane
