// The event record: its assembly from the run's facts (pure) and its file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "base/result.h"
#include "hook/event_word.h"
#include "hook/payload.h"
#include "records/random_source.h"
#include "records/records.h"
#include "storage/atomic_write.h"
#include "storage/file_system.h"
#include "storage/private_directory.h"

namespace tolvane {

struct EmissionInput {
  // Every field given: none has a value to fall back to.
  EmissionInput(std::string tool, std::string sessionID, std::string hookEventName, HookEvent hookEvent,
                const Payload* payload, EventWord event, std::string roundID, std::int64_t waitSequence)
      : tool(std::move(tool)),
        sessionID(std::move(sessionID)),
        hookEventName(std::move(hookEventName)),
        hookEvent(hookEvent),
        payload(payload),
        event(event),
        roundID(std::move(roundID)),
        waitSequence(waitSequence) {}

  std::string tool;
  std::string sessionID;
  std::string hookEventName;  // as the payload spells it
  HookEvent hookEvent;        // the same, parsed
  const Payload* payload;     // reads "cwd", "notification_type", "tool_use_id"; may be null
  EventWord event;            // after the round decision
  std::string roundID;        // the record round
  std::int64_t waitSequence;  // the value this run stores
};

// The nine event-ID parts, in order. Depends only on what happened, never
// on the time, so a repeated delivery names the same file.
std::vector<std::string> eventIdParts(const EmissionInput& input);

// Cannot fail: unusable optional context is left out.
BridgeEvent assembleEventRecord(const EmissionInput& input, const EnvironmentSnapshot& environment,
                                const std::string& timestamp);

// Encodes the record and stages "<eventID>.json" in the events directory,
// created with mode 0600 less the process's mask (0400 under a mask of
// 0200; storage/creation_mask.h) by storage/atomic_write.h: nothing is in
// place until its commit().
Result<StagedFile> stageEventRecord(FileSystem& fs, RandomSource& random, const BridgeEvent& event,
                                    const PrivateDirectory& eventsDirectory);

}  // namespace tolvane
