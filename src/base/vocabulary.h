// The words, names and modes that both commands share, defined once.
#pragma once

#include <array>
#include <string_view>

#include <sys/types.h>

namespace tolvane {

// The hook events the bridge knows, as the agents name them. Every other
// name is `other`, a value of its own; names that begin with "Subagent"
// are `subagent`, whatever follows.
enum class HookEvent {
  sessionStart,
  userPromptSubmit,
  permissionRequest,
  postToolUse,
  preModelRequest,
  postModelRequest,
  elicitation,
  notification,
  stop,
  stopFailure,
  interrupt,
  sessionEnd,
  subagent,
  other,
};

// The agents' name of a known event ("SessionStart", ...); empty for
// `subagent` and `other`, which stand for many names.
constexpr std::string_view hookEventText(HookEvent event) {
  switch (event) {
    case HookEvent::sessionStart:
      return "SessionStart";
    case HookEvent::userPromptSubmit:
      return "UserPromptSubmit";
    case HookEvent::permissionRequest:
      return "PermissionRequest";
    case HookEvent::postToolUse:
      return "PostToolUse";
    case HookEvent::preModelRequest:
      return "PreModelRequest";
    case HookEvent::postModelRequest:
      return "PostModelRequest";
    case HookEvent::elicitation:
      return "Elicitation";
    case HookEvent::notification:
      return "Notification";
    case HookEvent::stop:
      return "Stop";
    case HookEvent::stopFailure:
      return "StopFailure";
    case HookEvent::interrupt:
      return "Interrupt";
    case HookEvent::sessionEnd:
      return "SessionEnd";
    case HookEvent::subagent:
    case HookEvent::other:
      break;
  }
  return {};
}

// The event of a hook event name, compared exactly.
constexpr HookEvent parseHookEvent(std::string_view name) {
  if (name.starts_with("Subagent")) return HookEvent::subagent;
  for (const HookEvent event :
       {HookEvent::sessionStart, HookEvent::userPromptSubmit, HookEvent::permissionRequest, HookEvent::postToolUse,
        HookEvent::preModelRequest, HookEvent::postModelRequest, HookEvent::elicitation, HookEvent::notification,
        HookEvent::stop, HookEvent::stopFailure, HookEvent::interrupt, HookEvent::sessionEnd}) {
    if (hookEventText(event) == name) return event;
  }
  return HookEvent::other;
}

inline constexpr std::string_view kToolCodex = "codex";
inline constexpr std::string_view kToolClaudeCode = "claude-code";
inline constexpr std::array<std::string_view, 2> kToolNames = {kToolCodex, kToolClaudeCode};

// The bridge's environment variables: set by the launcher, read by hooks.
inline constexpr const char* kEventDirectoryVariable = "TOLVANE_EVENT_DIR";
inline constexpr const char* kProjectKeyVariable = "TOLVANE_PROJECT_KEY";
inline constexpr const char* kTaskIdVariable = "TOLVANE_TASK_ID";
inline constexpr const char* kLaunchIdVariable = "TOLVANE_LAUNCH_ID";
// Set (non-empty) by whoever wants a failed run to say why: a second line
// of standard error after the notice. Nothing else depends on it.
inline constexpr const char* kExplainVariable = "TOLVANE_EXPLAIN";

// Modes handed to the create call of each kind of file; the umask applies.
inline constexpr mode_t kJsonFileMode = 0600;
inline constexpr mode_t kLauncherMode = 0700;
// Modes set exactly, whatever the umask.
inline constexpr mode_t kPrivateDirectoryMode = 0700;
inline constexpr mode_t kLockFileMode = 0600;

// Seconds an agent gives one hook run, in every session hook.
inline constexpr int kHookTimeoutSeconds = 3;

}  // namespace tolvane
