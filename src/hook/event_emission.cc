#include "hook/event_emission.h"

#include "hook/hook_input.h"
#include "records/digests.h"
#include "storage/atomic_write.h"
#include "storage/paths.h"

namespace tolvane {

namespace {

constexpr mode_t kJsonFileMode = 0600;

std::string boundedOrEmpty(const nlohmann::json* payload, std::string_view key) {
  if (payload == nullptr) return {};
  return boundedString(lookupMember(*payload, key), kEventIdPartLimit).value_or(std::string());
}

std::optional<std::string> uuidFromEnvironment(const EnvironmentSnapshot& environment, std::string_view name) {
  const auto value = lookupEnvironment(environment, name);
  if (!value) return std::nullopt;
  return canonicalUuidText(*value);
}

}  // namespace

std::vector<std::string> eventIdParts(const EmissionInput& input) {
  const bool countsWait = input.event == EventWord::needsInput || input.hookEventName == "PostToolUse";
  return {
      "1",
      input.tool,
      input.sessionID,
      input.roundID,
      std::string(eventWordText(input.event)),
      input.hookEventName,
      countsWait ? std::to_string(input.waitSequence) : std::string(),
      boundedOrEmpty(input.payload, "notification_type"),
      boundedOrEmpty(input.payload, "tool_use_id"),
  };
}

BridgeEvent assembleEventRecord(const EmissionInput& input, const EnvironmentSnapshot& environment,
                                const std::string& timestamp) {
  BridgeEvent record;
  record.timestamp = timestamp;
  record.taskID = uuidFromEnvironment(environment, "TOLVANE_TASK_ID");
  record.projectKey = boundedString(lookupEnvironment(environment, "TOLVANE_PROJECT_KEY"), kPathLimit);
  if (!record.projectKey && input.payload != nullptr) {
    record.projectKey = boundedString(lookupMember(*input.payload, "cwd"), kPathLimit);
  }
  if (input.tool == kToolCodex && parseUuidText(input.sessionID)) {
    record.returnURL = "codex://threads/" + input.sessionID;
  }
  record.eventID = deterministicID(eventIdParts(input));
  record.launchID = uuidFromEnvironment(environment, "TOLVANE_LAUNCH_ID");
  record.source = input.tool == kToolCodex ? "codex-hook" : "claude-hook";
  record.version = 1;
  record.tool = input.tool;
  record.sessionID = input.sessionID;
  record.roundID = input.roundID;
  record.event = std::string(eventWordText(input.event));
  return record;
}

Status writeEventRecord(FileSystem& fs, RandomSource& random, const BridgeEvent& event,
                        const std::string& eventsDirectory) {
  Result<std::string> bytes = encodeBridgeEvent(event);
  if (!bytes.ok()) return bytes.failure();
  return writeAtomically(fs, random, bytes.value(), joinPath(eventsDirectory, event.eventID + ".json"), kJsonFileMode);
}

}  // namespace tolvane
