// Fuzzes the payload intake and every pure decision behind it: any bytes
// must be refused or lead to a record that encodes and decodes back to
// itself, without a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hook/classification.h"
#include "hook/event_emission.h"
#include "hook/hook_input.h"
#include "hook/session_state.h"
#include "records/records.h"

namespace {

using namespace tolvane;

const SessionPointer& storedState(std::size_t which) {
  static const SessionPointer states[] = {
      SessionPointer{},
      SessionPointer{"T", "2025-03-14T09:26:53.589Z", "needsInput", "Bash", 3},
      SessionPointer{"other", std::nullopt, "started", std::nullopt, INT64_MAX},
  };
  return states[which % 3];
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<nlohmann::json> payload = parsePayload(bytes);
  if (!payload.ok()) return 0;
  for (const char* tool : {"codex", "claude-code"}) {
    Result<HookInput> input = makeHookInput(tool, payload.value());
    if (!input.ok()) return 0;
    const std::optional<EventWord> word = classification(input.value());
    if (!word) continue;
    for (std::size_t which = 0; which < 3; ++which) {
      const SessionPointer& stored = storedState(which);
      const RoundDecision round = decideRound(input.value(), *word, stored, turnID(input.value()));
      const auto toolName = boundedString(lookupMember(input.value().payload, "tool_name"), kIdentifierLimit);
      if (input.value().hookEventName == "PostToolUse") (void)passesResumeGate(round, stored, toolName);
      const WaitDecision wait = decideWait(round, stored, toolName);
      check(wait.waitSequence >= stored.waitSequence);
      const SessionPointer next = nextSessionPointer(round, wait, stored, input.value().hookEventName, "TS");
      const EmissionInput emission{
          input.value().tool, input.value().sessionID, input.value().hookEventName, &input.value().payload, round.event,
          round.recordRound,  wait.waitSequence};
      const BridgeEvent record = assembleEventRecord(emission, {{"TOLVANE_PROJECT_KEY", "/p"}}, "TS");
      const Result<std::string> encoded = encodeBridgeEvent(record);
      check(encoded.ok());
      const Result<BridgeEvent> decoded = decodeBridgeEvent(encoded.value());
      check(decoded.ok() && decoded.value() == record);
      const Result<std::string> state = encodeSessionPointer(next);
      check(state.ok() && state.value().size() <= 4096);
      check(decodeSessionPointer(state.value()).value() == next);
    }
  }
  return 0;
}
