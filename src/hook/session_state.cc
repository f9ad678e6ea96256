/*
 * Derives the record to store next from one hook event and the stored record. The turn ID goes
 * into decideRound, which settles the event's round and may change its event word. That result
 * feeds the resume gate and decideWait, and nextSessionPointer joins the round and the wait into
 * the new record. Nothing is kept between calls, so the caller must hand the same stored record to
 * each step.
 */
#include "hook/session_state.h"

#include <limits>

#include "base/vocabulary.h"
#include "records/digests.h"
#include "records/text.h"

namespace tolvane {

namespace {

constexpr std::string_view kNeedsInput = eventWordText(EventWord::needsInput);

}  // namespace

std::string sessionKey(const std::string& tool, const std::string& sessionID) {
  std::string material = tool;
  // Without the separator, "ab" with "c" and "a" with "bc" would give the same key.
  material.push_back('\0');
  material += sessionID;
  return sha256Hex(material);
}

bool isLifecycleHook(HookEvent event) { return event == HookEvent::sessionStart || event == HookEvent::sessionEnd; }

std::optional<std::string> turnID(const HookInput& input) {
  const PayloadKey key = input.tool == kToolCodex ? PayloadKey::turnId : PayloadKey::promptId;
  return boundedString(input.payload.string(key), kIdentifierLimit);
}

std::optional<std::string> toolName(const HookInput& input) {
  return boundedString(input.payload.string(PayloadKey::toolName), kIdentifierLimit);
}

RoundDecision decideRound(const HookInput& input, EventWord event, const SessionPointer& stored,
                          const std::optional<std::string>& turn) {
  const HookEvent hook = input.hookEvent;
  std::optional<std::string> round = stored.roundID;
  std::string recordRound;
  if (turn) {
    // A stored round gives way only to a new prompt. With B stored, a late event of turn A is
    // recorded under A, B stays stored, and the event does not count as current.
    if (hook == HookEvent::userPromptSubmit || !round) round = turn;
    recordRound = *turn;
  } else if (hook == HookEvent::userPromptSubmit) {
    event = EventWord::unknown;
    recordRound = "unknown";
    // Forgetting the old round keeps later events without a turn ID from being filed under the
    // previous prompt.
    round.reset();
  } else if (round) {
    recordRound = *round;
  } else if (isLifecycleHook(hook)) {
    recordRound = "session";
  } else {
    event = EventWord::unknown;
    recordRound = "unknown";
  }
  // Overrides the choice above: a session start never continues the stored round.
  if (hook == HookEvent::sessionStart) {
    recordRound = turn ? *turn : "session";
    round = turn;
  }
  const bool current = round.has_value() && *round == recordRound;
  return RoundDecision{event, std::move(recordRound), std::move(round), current};
}

bool passesResumeGate(const RoundDecision& round, const SessionPointer& stored,
                      const std::optional<std::string>& toolName) {
  if (!round.currentRound || stored.lastEvent != kNeedsInput) return false;
  // A wait stored without a tool name is ended by any tool; otherwise a missing or different name
  // leaves it standing.
  return !stored.waitingTool || (toolName && *toolName == *stored.waitingTool);
}

WaitDecision decideWait(const RoundDecision& round, const SessionPointer& stored,
                        const std::optional<std::string>& toolName) {
  if (round.event != EventWord::needsInput || !round.currentRound) {
    return WaitDecision{stored.waitSequence, stored.waitingTool};
  }
  // Repeated requests for input are one wait: a sequence of 3 becomes 4 on the first and stays 4
  // on the next, though the tool name is replaced each time.
  std::int64_t sequence = stored.waitSequence;
  // Saturate rather than overflow: the counter only has to keep growing
  // for as long as it can.
  if (stored.lastEvent != kNeedsInput && sequence < std::numeric_limits<std::int64_t>::max()) ++sequence;
  return WaitDecision{sequence, toolName};
}

SessionPointer nextSessionPointer(const RoundDecision& round, const WaitDecision& wait, const SessionPointer& stored,
                                  HookEvent hookEvent, const std::string& timestamp) {
  SessionPointer next;
  next.roundID = round.newRound;
  next.lastTimestamp = timestamp;
  if (round.event == EventWord::needsInput && round.currentRound) {
    next.lastEvent = std::string(kNeedsInput);
    next.waitingTool = wait.waitingTool;
    next.waitSequence = wait.waitSequence;
  } else if (round.event != EventWord::needsInput &&
             (round.currentRound || isLifecycleHook(hookEvent) || round.event == EventWord::unknown)) {
    // The waiting tool stays empty here, which ends the wait; the sequence is carried over so that
    // the next wait gets a higher number.
    next.lastEvent = std::string(eventWordText(round.event));
    next.waitSequence = stored.waitSequence;
  } else {
    // A late event of an older turn must not end the current turn's wait.
    next.lastEvent = stored.lastEvent;
    next.waitingTool = stored.waitingTool;
    next.waitSequence = stored.waitSequence;
  }
  return next;
}

}  // namespace tolvane
