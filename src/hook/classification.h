// Which bridge event a hook means, or that it means none (a quiet end).
// Pure: reads only the HookInput, touches nothing.
#pragma once

#include <optional>

#include "hook/event_word.h"
#include "hook/hook_input.h"

namespace tolvane {

// Absent means a quiet end: a subagent hook, an unlisted hook event, or a
// notification that is not a request for input.
std::optional<EventWord> classification(const HookInput& input);

}  // namespace tolvane
