// Fuzzes the payload intake and every pure decision behind it: any bytes
// must be refused or lead to a record that encodes and decodes back to
// itself, without a crash or undefined behaviour. The payload reader is
// also compared with the JSON library: whatever the library accepts, the
// reader accepts, with the same kept values; whatever the reader accepts
// and the library refuses is refused for one of the two things the library
// is stricter about than the grammar (lone surrogates, numbers beyond a
// double).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hook/classification.h"
#include "hook/event_emission.h"
#include "hook/hook_input.h"
#include "hook/payload_reader.h"
#include "hook/session_state.h"
#include "records/records.h"
#include "support/record_reader.h"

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

void compareWithLibrary(std::string_view bytes, const Result<Payload>& ours) {
  const bool oursIsJson = ours.ok() || ours.failure().reason() != Reason::payloadNotJson;
  nlohmann::json theirs;
  try {
    theirs = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& error) {
    if (!oursIsJson) return;
    const std::string what = error.what();
    check(error.id == 406 || what.find("surrogate") != std::string::npos);
    return;
  }
  // The library stops at a NUL byte; the reader never does.
  if (bytes.find('\0') != std::string_view::npos) return;
  check(oursIsJson);
  check(ours.ok() == theirs.is_object());
  if (!ours.ok()) return;
  for (std::size_t i = 0; i < kPayloadKeyCount; ++i) {
    const auto key = static_cast<PayloadKey>(i);
    const auto found = theirs.find(std::string(payloadKeyText(key)));
    const PayloadValue* value = ours.value().find(key);
    check((found == theirs.end()) == (value == nullptr));
    if (value == nullptr) continue;
    check(found->is_string() == (value->type == PayloadType::string));
    check(found->is_boolean() == (value->type == PayloadType::boolean));
    check(found->is_null() == (value->type == PayloadType::null));
    check(found->is_object() == (value->type == PayloadType::object));
    if (found->is_string()) check(found->get<std::string>() == value->text);
    if (found->is_boolean()) check(found->get<bool>() == value->truth);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<Payload> payload = readPayload(bytes);
  compareWithLibrary(bytes, payload);
  if (!payload.ok()) return 0;
  for (const char* tool : {"codex", "claude-code"}) {
    Result<HookInput> input = makeHookInput(tool, payload.value());
    if (!input.ok()) return 0;
    const std::optional<EventWord> word = classification(input.value());
    if (!word) continue;
    for (std::size_t which = 0; which < 3; ++which) {
      const SessionPointer& stored = storedState(which);
      const RoundDecision round = decideRound(input.value(), *word, stored, turnID(input.value()));
      const auto waitTool = toolName(input.value());
      if (input.value().hookEvent == HookEvent::postToolUse) (void)passesResumeGate(round, stored, waitTool);
      const WaitDecision wait = decideWait(round, stored, waitTool);
      check(wait.waitSequence >= stored.waitSequence);
      const SessionPointer next = nextSessionPointer(round, wait, stored, input.value().hookEvent, "TS");
      const EmissionInput emission{input.value().tool,      input.value().sessionID, input.value().hookEventName,
                                   input.value().hookEvent, &input.value().payload,  round.event,
                                   round.recordRound,       wait.waitSequence};
      const BridgeEvent record = assembleEventRecord(emission, {{"TOLVANE_PROJECT_KEY", "/p"}}, "TS");
      const Result<std::string> encoded = encodeBridgeEvent(record);
      check(encoded.ok());
      check(test::readBridgeEvent(encoded.value()) == record);
      const Result<std::string> state = encodeSessionPointer(next);
      check(state.ok() && state.value().size() <= 4096);
      check(decodeSessionPointer(state.value()).value() == next);
    }
  }
  return 0;
}
