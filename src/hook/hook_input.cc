/*
 * Turns a read payload into a HookInput, checking "session_id" before "hook_event_name", so when
 * both are unusable the failure names the first.
 */
#include "hook/hook_input.h"

#include "records/text.h"

namespace tolvane {

namespace {

// A required member as bounded text, or what keeps it from being one.
[[gnu::hot]] Result<std::string> requiredText(const Payload& payload, PayloadKey key, std::size_t limit) {
  const PayloadValue* value = payload.find(key);
  const auto refused = [key](Reason why) { return Failure::member(why, std::string(payloadKeyText(key))); };
  if (value == nullptr) return refused(Reason::memberMissing);
  if (value->type != PayloadType::string) return refused(Reason::notAString).withJsonType(payloadTypeName(value->type));
  // The limit goes into the failure whichever text problem comes back.
  if (const std::optional<Reason> problem = boundedTextProblem(value->text, limit)) {
    return refused(*problem).withLimit(limit);
  }
  // A copy: `value` points into the payload, which keeps its own text.
  return value->text;
}

}  // namespace

[[gnu::hot]] Result<HookInput> makeHookInput(std::string tool, Payload payload) {
  Result<std::string> sessionID = requiredText(payload, PayloadKey::sessionId, kIdentifierLimit);
  if (!sessionID.ok()) return sessionID.failure();
  Result<std::string> hookEventName = requiredText(payload, PayloadKey::hookEventName, kHookEventNameLimit);
  if (!hookEventName.ok()) return hookEventName.failure();
  const HookEvent event = parseHookEvent(hookEventName.value());
  // The payload can be moved because both texts are already copies, and the event was parsed
  // before its name is moved away.
  return HookInput(std::move(tool), std::move(payload), std::move(sessionID).value(), std::move(hookEventName).value(),
                   event);
}

}  // namespace tolvane
