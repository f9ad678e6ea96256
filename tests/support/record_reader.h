// The event record read back as the desktop application reads it, for
// tests that check what a run wrote: one JSON object with every required
// member of its type; unknown members ignored. The program itself never
// reads an event record.
#pragma once

#include <optional>
#include <string_view>

#include "records/records.h"

namespace tolvane::test {

// The record, or absent when the text is not one.
std::optional<BridgeEvent> readBridgeEvent(std::string_view bytes);

}  // namespace tolvane::test
