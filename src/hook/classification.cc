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
  switch (input.hookEvent) {
    case HookEvent::sessionStart:
      return EventWord::idle;
    case HookEvent::userPromptSubmit:
    case HookEvent::postToolUse:
      return EventWord::started;
    case HookEvent::permissionRequest:
    case HookEvent::elicitation:
      return EventWord::needsInput;
    case HookEvent::notification: {
      const auto type = input.payload.string(PayloadKey::notificationType);
      if (type && isOneOf(*type, kInputNotificationTypes)) return EventWord::needsInput;
      return std::nullopt;
    }
    case HookEvent::stop:
      return classifyStop(input.payload);
    case HookEvent::stopFailure:
      return EventWord::failed;
    case HookEvent::interrupt:
      return EventWord::unknown;
    case HookEvent::sessionEnd:
      return EventWord::disconnected;
    case HookEvent::subagent:
    case HookEvent::other:
      break;
  }
  return std::nullopt;
}

}  // namespace tolvane
