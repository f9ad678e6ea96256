#include "hook/classification.h"

#include <array>
#include <string>

#include "records/text.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, 2> kInputNotificationTypes = {"permission_prompt", "elicitation_dialog"};
constexpr std::array<std::string_view, 3> kCutShortStatuses = {"interrupted", "aborted", "cancelled"};

bool isTrue(const nlohmann::json& payload, std::string_view key) {
  const nlohmann::json* value = lookupMember(payload, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// A missing or non-string member reads as the empty text.
std::string textOrEmpty(const nlohmann::json& payload, std::string_view key) {
  const nlohmann::json* value = lookupMember(payload, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

EventWord classifyStop(const nlohmann::json& payload) {
  const std::string status = textOrEmpty(payload, "status");
  if (isTrue(payload, "aborted") || isTrue(payload, "interrupted") || isOneOf(status, kCutShortStatuses)) {
    return EventWord::unknown;
  }
  const nlohmann::json* error = lookupMember(payload, "error");
  if ((error != nullptr && !error->is_null()) || status == "failed") return EventWord::failed;
  return EventWord::resultReady;
}

}  // namespace

std::optional<EventWord> classification(const HookInput& input) {
  if (lookupMember(input.payload, "agent_id") != nullptr) return std::nullopt;
  const std::string& name = input.hookEventName;
  if (name.starts_with("Subagent")) return std::nullopt;

  if (name == "SessionStart") return EventWord::idle;
  if (name == "UserPromptSubmit" || name == "PostToolUse") return EventWord::started;
  if (name == "PermissionRequest" || name == "Elicitation") return EventWord::needsInput;
  if (name == "Notification") {
    const nlohmann::json* type = lookupMember(input.payload, "notification_type");
    if (type != nullptr && type->is_string() && isOneOf(type->get<std::string>(), kInputNotificationTypes)) {
      return EventWord::needsInput;
    }
    return std::nullopt;
  }
  if (name == "Stop") return classifyStop(input.payload);
  if (name == "StopFailure") return EventWord::failed;
  if (name == "Interrupt") return EventWord::unknown;
  if (name == "SessionEnd") return EventWord::disconnected;
  return std::nullopt;
}

}  // namespace tolvane
