#include "hook/run_hook.h"

#include "base/vocabulary.h"
#include "hook/classification.h"
#include "hook/event_emission.h"
#include "hook/hook_input.h"
#include "hook/payload_bytes.h"
#include "hook/payload_reader.h"
#include "hook/session_state.h"
#include "hook/session_state_file.h"
#include "records/text.h"
#include "storage/creation_mask.h"
#include "storage/events_directory.h"
#include "storage/held_signals.h"
#include "storage/layout.h"
#include "storage/private_directory.h"
#include "storage/session_lock.h"

namespace tolvane {

// [[gnu::hot]] marks the functions that every hook run executes, up to the
// classification: GCC places them together in .text.hot, so that a run,
// most of which is process start, faults in fewer pages of code.
[[gnu::hot]] Result<HookOutcome> runHook(const std::string& tool, HookContext& context) {
  if (!isOneOf(tool, kToolNames)) return Failure::of(Reason::unknownTool).withGiven(tool);

  Result<HookInput> made = [&]() -> Result<HookInput> {
    Result<PayloadBytes> bytes = readPayloadBytes(context.fs, context.inputFd);
    if (!bytes.ok()) return bytes.failure();
    Result<Payload> payload = readPayload(bytes.value().view());
    if (!payload.ok()) return payload.failure();
    return makeHookInput(tool, std::move(payload).value());
  }();
  if (!made.ok()) return made.failure();
  const HookInput& input = made.value();

  const std::optional<EventWord> classified = classification(input);
  if (!classified) return HookOutcome::quietEnd;

  // A record its owner cannot read is worse than a clear failure.
  if (Status mask = checkCreationMask(context.fs, kReadableByOwner); !mask.ok()) return mask.failure();

  Result<EventsLocation> location = eventsDirectory(context.environment);
  if (!location.ok()) return location.failure();
  const NeededDirectory beside[] = {{kStateDirectoryName, PathRole::stateDirectory}};
  Result<std::vector<PrivateDirectory>> directories =
      openRunDirectories(context.fs, location.value(), EventsDirectoryUse::worksIn, beside);
  if (!directories.ok()) return directories.failure();
  const PrivateDirectory& events = directories.value()[0];
  const PrivateDirectory& state = directories.value()[1];

  const std::string key = sessionKey(input.tool, input.sessionID);
  Result<SessionLock> lock = SessionLock::acquire(context.fs, state, key + std::string(kLockFileSuffix));
  if (!lock.ok()) return lock.failure();

  const std::string stateName = key + std::string(kStateFileSuffix);
  const SessionPointer stored = readSessionPointer(context.fs, state, stateName);
  const RoundDecision round = decideRound(input, *classified, stored, turnID(input));
  const std::optional<std::string> waitTool = toolName(input);
  if (input.hookEvent == HookEvent::postToolUse && !passesResumeGate(round, stored, waitTool)) {
    return HookOutcome::quietEnd;
  }
  // A retried model request starts its turn again only while that turn is
  // the session's: a late retry of an older one must not show it running.
  if (input.hookEvent == HookEvent::preModelRequest && !round.currentRound) return HookOutcome::quietEnd;
  const WaitDecision wait = decideWait(round, stored, waitTool);

  const std::string timestamp = runTimestamp(context.clock);
  const EmissionInput emission{input.tool,     input.sessionID, input.hookEventName, input.hookEvent,
                               &input.payload, round.event,     round.recordRound,   wait.waitSequence};
  const BridgeEvent record = assembleEventRecord(emission, context.environment, timestamp);

  const SessionPointer next = nextSessionPointer(round, wait, stored, input.hookEvent, timestamp);
  // Every check has passed: from here the two writes land together. A
  // signal that would end the run (an agent that ends its hook's process
  // group moments after starting it) waits until the event is renamed
  // into place, or until a failed write's temporary files are gone, and
  // then ends the run as it asked, before any notice (`held` goes first,
  // then the lock). Until here the same signal ends the run at once,
  // having changed nothing, the wait for the lock included.
  const HeldSignals held;
  // Both files written and flushed before either is renamed: a write that
  // fails (a full disk, a file-size limit) changes nothing. The state is
  // renamed first, as a reader expects: an event file is only ever there
  // with the state that follows from it.
  Result<StagedFile> stateFile = stageSessionPointer(context.fs, context.random, state, stateName, next);
  if (!stateFile.ok()) return stateFile.failure();
  Result<StagedFile> eventFile = stageEventRecord(context.fs, context.random, record, events);
  if (!eventFile.ok()) return eventFile.failure();
  if (Status renamed = stateFile.value().commit(); !renamed.ok()) return renamed.failure();
  if (Status renamed = eventFile.value().commit(); !renamed.ok()) return renamed.failure();
  return HookOutcome::recorded;  // the signals come as `held` goes, then the lock is released
}

}  // namespace tolvane
