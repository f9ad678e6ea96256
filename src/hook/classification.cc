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

// An "attempt_number" above 1: the request is a retry of one that failed.
// Agents write it as a plain integer; the grammar allows no leading zero,
// so one of two digits or more, or one digit from 2, is above 1.
bool isRetry(const Payload& payload) {
  const PayloadValue* attempt = payload.find(PayloadKey::attemptNumber);
  if (attempt == nullptr || attempt->type != PayloadType::number) return false;
  const std::string& digits = attempt->text;
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  return digits.size() > 1 || digits > "1";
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
    case HookEvent::preModelRequest:
      if (isRetry(input.payload)) return EventWord::started;
      return std::nullopt;
    case HookEvent::postModelRequest:
      // Any other status ("completed", "cancelled") ends quietly: an
      // interrupt has its own hook.
      if (input.payload.string(PayloadKey::status) == "failed") return EventWord::failed;
      return std::nullopt;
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
