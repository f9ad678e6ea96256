/*
 * Turns the facts of one hook run into a bridge event record and stages that record as a file. The
 * parts list feeds the ID that assembly stores in the record, and staging builds the file name
 * from that stored ID. Assembly does no file work itself; encoding and staging come last.
 */
#include "hook/event_emission.h"

#include "base/vocabulary.h"
#include "records/digests.h"
#include "records/text.h"
#include "records/uuid_text.h"
#include "storage/atomic_write.h"
#include "storage/layout.h"

namespace tolvane {

namespace {

// A null payload reads like a missing member, so callers need no check of their own.
std::optional<std::string> payloadText(const Payload* payload, PayloadKey key, std::size_t limit) {
  if (payload == nullptr) return std::nullopt;
  return boundedString(payload->string(key), limit);
}

std::optional<std::string> uuidFromEnvironment(const EnvironmentSnapshot& environment, std::string_view name) {
  const auto value = environment.lookup(name);
  if (!value) return std::nullopt;
  return canonicalUuidText(*value);
}

}  // namespace

std::vector<std::string> eventIdParts(const EmissionInput& input) {
  // The wait sequence tells events apart only here: with waitSequence 3, a postToolUse hook gives
  // "3" as the seventh part, while a resultReady stop gives "" whatever the sequence.
  const bool countsWait = input.event == EventWord::needsInput || input.hookEvent == HookEvent::postToolUse;
  return {
      "1",
      input.tool,
      input.sessionID,
      input.roundID,
      std::string(eventWordText(input.event)),
      input.hookEventName,
      countsWait ? std::to_string(input.waitSequence) : std::string(),
      payloadText(input.payload, PayloadKey::notificationType, kEventIdPartLimit).value_or(std::string()),
      payloadText(input.payload, PayloadKey::toolUseId, kEventIdPartLimit).value_or(std::string()),
  };
}

BridgeEvent assembleEventRecord(const EmissionInput& input, const EnvironmentSnapshot& environment,
                                const std::string& timestamp) {
  BridgeEvent record;
  record.timestamp = timestamp;
  record.taskID = uuidFromEnvironment(environment, kTaskIdVariable);
  record.projectKey = boundedString(environment.lookup(kProjectKeyVariable), kPathFieldLimit);
  // The payload's "cwd" stands in only when the variable yields no usable text.
  if (!record.projectKey) record.projectKey = payloadText(input.payload, PayloadKey::cwd, kPathFieldLimit);
  // The parse only gates the link, which carries the session ID as spelled, not in canonical form.
  if (input.tool == kToolCodex && parseUuidText(input.sessionID)) {
    record.returnURL = "codex://threads/" + input.sessionID;
  }
  record.eventID = deterministicID(eventIdParts(input));
  record.launchID = uuidFromEnvironment(environment, kLaunchIdVariable);
  record.source = input.tool == kToolCodex ? "codex-hook" : "claude-hook";
  record.version = 1;
  record.tool = input.tool;
  record.sessionID = input.sessionID;
  record.roundID = input.roundID;
  record.event = std::string(eventWordText(input.event));
  return record;
}

Result<StagedFile> stageEventRecord(FileSystem& fs, RandomSource& random, const BridgeEvent& event,
                                    const PrivateDirectory& eventsDirectory) {
  Result<std::string> bytes = encodeBridgeEvent(event);
  // An encoding failure returns before anything is staged.
  if (!bytes.ok()) return bytes.failure();
  return stageAtomically(fs, random, bytes.value(), eventsDirectory, event.eventID + std::string(kEventFileSuffix),
                         kJsonFileMode);
}

}  // namespace tolvane
