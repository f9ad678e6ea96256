// Which bridge event a hook means, or that it means none (a quiet end).
// Pure: reads only the HookInput, touches nothing.
#pragma once

#include <optional>

#include "hook/event_word.h"
#include "hook/hook_input.h"

namespace tolvane {

// Absent means a quiet end: a subagent hook, an unlisted hook event, a
// notification that is not a request for input, or a model request that
// neither failed ("PostModelRequest" with the status "failed": "failed")
// nor retries a failed one ("PreModelRequest" with an "attempt_number"
// above 1, written as an integer: "started").
std::optional<EventWord> classification(const HookInput& input);

}  // namespace tolvane
