#include "hook/run_hook.h"

#include <array>

#include "hook/classification.h"
#include "hook/event_emission.h"
#include "hook/hook_input.h"
#include "hook/session_state.h"
#include "storage/atomic_write.h"
#include "storage/paths.h"
#include "storage/private_directory.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, 2> kToolNames = {kToolCodex, kToolClaudeCode};
constexpr mode_t kJsonFileMode = 0600;

}  // namespace

Result<HookOutcome> runHook(const std::string& tool, HookContext& context) {
  // 1. Tool check, before standard input is touched.
  if (!isOneOf(tool, kToolNames)) return Failure::bridge(BridgeError::invalidArguments);

  // 2-4. Intake.
  Result<std::string> bytes = readPayloadBytes(context.fs, context.inputFd);
  if (!bytes.ok()) return bytes.failure();
  Result<nlohmann::json> payload = parsePayload(bytes.value());
  if (!payload.ok()) return payload.failure();
  bytes.value().clear();
  bytes.value().shrink_to_fit();
  Result<HookInput> made = makeHookInput(tool, std::move(payload).value());
  if (!made.ok()) return made.failure();
  const HookInput& input = made.value();

  // 5-6. Classification; quiet ends here touch nothing on disk.
  const std::optional<EventWord> classified = classification(input);
  if (!classified) return HookOutcome::quietEnd;

  // 7. Directories, the events directory first.
  Result<std::string> events = eventsDirectory(context.environment);
  if (!events.ok()) return events.failure();
  const std::string state = stateDirectory(events.value());
  if (Status ensured = ensurePrivateDirectory(context.fs, events.value()); !ensured.ok()) return ensured.failure();
  if (Status ensured = ensurePrivateDirectory(context.fs, state); !ensured.ok()) return ensured.failure();

  // 8-9. Session key and lock; the lock is released on every way out below.
  const std::string key = sessionKey(input.tool, input.sessionID);
  Result<SessionLock> lock = SessionLock::acquire(context.fs, joinPath(state, key + ".lock"));
  if (!lock.ok()) return lock.failure();

  // 10-14. Stored state and the decisions.
  const std::string statePath = joinPath(state, key + ".json");
  const SessionPointer stored = readSessionPointer(context.fs, statePath);
  const std::optional<std::string> turn = turnID(input);
  const RoundDecision round = decideRound(input, *classified, stored, turn);
  const std::optional<std::string> toolName = boundedString(lookupMember(input.payload, "tool_name"), kIdentifierLimit);
  if (input.hookEventName == "PostToolUse" && !passesResumeGate(round, stored, toolName)) {
    return HookOutcome::quietEnd;
  }
  const WaitDecision wait = decideWait(round, stored, toolName);

  // 15. The run's one timestamp, and the record.
  const std::string timestamp = runTimestamp(context.clock);
  const EmissionInput emission{input.tool,  input.sessionID,   input.hookEventName, &input.payload,
                               round.event, round.recordRound, wait.waitSequence};
  const BridgeEvent record = assembleEventRecord(emission, context.environment, timestamp);

  // 16. The new state first: if it cannot be stored, no event is written.
  const SessionPointer next = nextSessionPointer(round, wait, stored, input.hookEventName, timestamp);
  Result<std::string> encoded = encodeSessionPointer(next);
  if (!encoded.ok()) return encoded.failure();
  if (Status written = writeAtomically(context.fs, context.random, encoded.value(), statePath, kJsonFileMode);
      !written.ok()) {
    return written.failure();
  }

  // 17. The event file.
  if (Status written = writeEventRecord(context.fs, context.random, record, events.value()); !written.ok()) {
    return written.failure();
  }

  // 18. The lock is released as `lock` leaves scope.
  return HookOutcome::recorded;
}

}  // namespace tolvane
