// Payloads for tests, written as the JSON an agent would send.
#pragma once

#include <stdexcept>
#include <string>

#include "hook/hook_input.h"
#include "hook/payload.h"
#include "hook/payload_reader.h"

namespace tolvane::test {

inline Payload payloadOf(const std::string& json) {
  Result<Payload> payload = readPayload(json);
  if (!payload.ok()) throw std::invalid_argument("not a payload object: " + json);
  return std::move(payload).value();
}

// A HookInput as the intake would make it, for any hook event name.
inline HookInput hookInput(const std::string& tool, const std::string& hookEventName, const std::string& json = "{}") {
  return HookInput{tool, payloadOf(json), "s", hookEventName, parseHookEvent(hookEventName)};
}

}  // namespace tolvane::test
