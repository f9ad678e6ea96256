#include "hook/classification.h"

#include <array>
#include <string>

#include "records/text.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, 2> kInputNotificationTypes = {"permission_prompt", "elicitation_dialog"};
constexpr std::array<std::string_view, 3> kCutShortStatuses = {"interrupted", "aborted", "cancelled"};

EventWord classifyStop(const Payload& payload) {
  // A missing or non-string status takes part as the empty text.
  const std::string status = payload.string(PayloadKey::status).value_or(std::string());
  if (payload.isTrue(PayloadKey::aborted) || payload.isTrue(PayloadKey::interrupted) ||
      isOneOf(status, kCutShortStatuses)) {
    return EventWord::unknown;
  }
  const PayloadValue* error = payload.find(PayloadKey::error);
  if ((error != nullptr && error->type != PayloadType::null) || status == "failed") return EventWord::failed;
  return EventWord::resultReady;
}

}  // namespace

[[gnu::hot]] std::optional<EventWord> classification(const HookInput& input) {
  if (input.payload.has(PayloadKey::agentId)) return std::nullopt;
  const std::string& name = input.hookEventName;
  if (name.starts_with("Subagent")) return std::nullopt;

  if (name == "SessionStart") return EventWord::idle;
  if (name == "UserPromptSubmit" || name == "PostToolUse") return EventWord::started;
  if (name == "PermissionRequest" || name == "Elicitation") return EventWord::needsInput;
  if (name == "Notification") {
    const auto type = input.payload.string(PayloadKey::notificationType);
    if (type && isOneOf(*type, kInputNotificationTypes)) return EventWord::needsInput;
    return std::nullopt;
  }
  if (name == "Stop") return classifyStop(input.payload);
  if (name == "StopFailure") return EventWord::failed;
  if (name == "Interrupt") return EventWord::unknown;
  if (name == "SessionEnd") return EventWord::disconnected;
  return std::nullopt;
}

}  // namespace tolvane
