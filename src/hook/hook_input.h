// The hook run's input: the payload read and kept (hook/payload_reader.h)
// and the two members every run needs taken from it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/vocabulary.h"
#include "hook/payload.h"

namespace tolvane {

struct HookInput {
  // Every field given: there is no default event to fall back to.
  HookInput(std::string tool, Payload payload, std::string sessionID, std::string hookEventName, HookEvent hookEvent)
      : tool(std::move(tool)),
        payload(std::move(payload)),
        sessionID(std::move(sessionID)),
        hookEventName(std::move(hookEventName)),
        hookEvent(hookEvent) {}

  std::string tool;
  Payload payload;  // only the members the run reads
  std::string sessionID;
  std::string hookEventName;  // as the payload spells it: it enters the event ID
  HookEvent hookEvent;        // the same, parsed once for every decision
};

// Builds the HookInput from a read payload: "session_id" as bounded text
// (160), "hook_event_name" as bounded text (80) and its HookEvent; either
// missing or unusable fails, naming the member and what is wrong with it.
Result<HookInput> makeHookInput(std::string tool, Payload payload);

}  // namespace tolvane
