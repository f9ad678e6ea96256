/*
 * Stores each kept member in the slot its PayloadKey numbers, the same number that indexes the key
 * texts. A reader maps a name to a key, resets that slot and fills it in; the typed getters go
 * through find, so they treat an absent member and one of another type alike.
 */
#include "hook/payload.h"

namespace tolvane {

namespace {

// In PayloadKey's order: agentId has the value 2, so "agent_id" stands at index 2.
constexpr std::array<std::string_view, kPayloadKeyCount> kKeyTexts = {
    "session_id", "hook_event_name", "agent_id",  "notification_type", "status", "aborted",     "interrupted",
    "error",      "turn_id",         "prompt_id", "tool_name",         "cwd",    "tool_use_id", "attempt_number",
};
// Too few texts would leave the last one empty; their order is not checked.
static_assert(!kKeyTexts.back().empty(), "a text for every key");

}  // namespace

std::string_view payloadKeyText(PayloadKey key) { return kKeyTexts[static_cast<std::size_t>(key)]; }

[[gnu::hot]] std::optional<PayloadKey> payloadKeyNamed(std::string_view text) {
  for (std::size_t i = 0; i < kKeyTexts.size(); ++i) {
    if (kKeyTexts[i] == text) return static_cast<PayloadKey>(i);
  }
  return std::nullopt;
}

std::string_view payloadTypeName(PayloadType type) {
  switch (type) {
    case PayloadType::null:
      return "null";
    case PayloadType::boolean:
      return "boolean";
    case PayloadType::number:
      return "number";
    case PayloadType::string:
      return "string";
    case PayloadType::array:
      return "array";
    case PayloadType::object:
      return "object";
  }
  return "value";
}

const PayloadValue* Payload::find(PayloadKey key) const {
  const auto& member = members_[static_cast<std::size_t>(key)];
  return member ? &*member : nullptr;
}

std::optional<std::string> Payload::string(PayloadKey key) const {
  const PayloadValue* value = find(key);
  if (value == nullptr || value->type != PayloadType::string) return std::nullopt;
  return value->text;
}

bool Payload::isTrue(PayloadKey key) const {
  const PayloadValue* value = find(key);
  return value != nullptr && value->type == PayloadType::boolean && value->truth;
}

// emplace destroys the old value first, so "aborted": true followed by "aborted": null leaves a
// null with truth false.
PayloadValue& Payload::reset(PayloadKey key) { return members_[static_cast<std::size_t>(key)].emplace(); }

}  // namespace tolvane
