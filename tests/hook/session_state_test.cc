/*
 * Checks the rules that turn one hook event and the stored session pointer into the next pointer.
 * decideRound picks the event word and the round to file it under, decideWait uses that decision
 * to count waits and name the waiting tool, and nextSessionPointer merges both into what is
 * stored. turnID supplies the turn that the first step needs, and passesResumeGate judges a resume
 * against the same pointer. The tables build their rows from literals, so no row depends on the
 * outcome of another.
 */
#include "hook/session_state.h"

#include <gtest/gtest.h>

#include "support/payloads.h"

namespace tolvane {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

HookInput hook(const std::string& name) { return test::hookInput("codex", name); }

// Leaves lastTimestamp at its default. A test that compares whole pointers has to set it as well,
// as the with lambda in the last table does.
SessionPointer stored(Opt round, Opt lastEvent = nullopt, Opt waitingTool = nullopt, std::int64_t sequence = 0) {
  SessionPointer pointer;
  pointer.roundID = round;
  pointer.lastEvent = lastEvent;
  pointer.waitingTool = waitingTool;
  pointer.waitSequence = sequence;
  return pointer;
}

TEST(SessionState, Key) {
  EXPECT_EQ(sessionKey("codex", "s1").size(), 64u);
  // The same session ID under two tools must give two keys, so that tools reusing an ID do not
  // share a session.
  EXPECT_NE(sessionKey("codex", "s1"), sessionKey("claude-code", "s1"));
  // The NUL separator keeps ("codex", "x") apart from ("codexx", "").
  EXPECT_NE(sessionKey("codex", "x"), sessionKey("codexx", ""));
}

TEST(DecideRound, Table) {
  // turn is what the hook brought, round is what the pointer held. recordRound is where the event
  // is filed and newRound is what the pointer keeps. They differ when an event of another turn
  // arrives: Stop with turn T while R is stored is filed under T, keeps R and is not current.
  struct Case {
    const char* hook;
    Opt turn;
    Opt round;
    EventWord word;
    std::string recordRound;
    Opt newRound;
    EventWord event;
    bool current;
  };
  const EventWord idle = EventWord::idle, started = EventWord::started, unknown = EventWord::unknown,
                  result = EventWord::resultReady, gone = EventWord::disconnected, needs = EventWord::needsInput;
  // A turn on SessionStart or UserPromptSubmit replaces the stored round; without a turn the same
  // two clear it. The other hooks here borrow the stored round when they bring no turn, so Stop
  // with only R is filed under R. With neither, SessionEnd falls back to "session", while Stop and
  // PermissionRequest become the unknown event.
  const Case cases[] = {
      {"SessionStart", "T", nullopt, idle, "T", "T", idle, true},
      {"SessionStart", "T", "R", idle, "T", "T", idle, true},
      {"SessionStart", nullopt, "R", idle, "session", nullopt, idle, false},
      {"SessionStart", nullopt, nullopt, idle, "session", nullopt, idle, false},
      {"UserPromptSubmit", "T", "R", started, "T", "T", started, true},
      {"UserPromptSubmit", "T", nullopt, started, "T", "T", started, true},
      {"UserPromptSubmit", nullopt, "R", started, "unknown", nullopt, unknown, false},
      {"Stop", "T", nullopt, result, "T", "T", result, true},
      {"Stop", "T", "T", result, "T", "T", result, true},
      {"Stop", "T", "R", result, "T", "R", result, false},
      {"Stop", nullopt, "R", result, "R", "R", result, true},
      {"PermissionRequest", nullopt, "R", needs, "R", "R", needs, true},
      {"SessionEnd", nullopt, nullopt, gone, "session", nullopt, gone, false},
      {"SessionEnd", nullopt, "R", gone, "R", "R", gone, true},
      {"Stop", nullopt, nullopt, result, "unknown", nullopt, unknown, false},
      {"PermissionRequest", nullopt, nullopt, needs, "unknown", nullopt, unknown, false},
  };
  for (const Case& c : cases) {
    const RoundDecision decision = decideRound(hook(c.hook), c.word, stored(c.round), c.turn);
    // The outer parentheses stop the preprocessor from splitting the braced value at its commas
    // into extra macro arguments.
    EXPECT_EQ(decision, (RoundDecision{c.event, c.recordRound, c.newRound, c.current}))
        << c.hook << " T=" << c.turn.value_or("-") << " R=" << c.round.value_or("-");
  }
}

TEST(TurnID, TurnKeyDependsOnTool) {
  // Both keys are present, so reading the wrong one yields a wrong ID instead of none.
  const std::string both = R"({"turn_id":"codex-turn","prompt_id":"claude-prompt"})";
  EXPECT_EQ(turnID(test::hookInput("codex", "Stop", both)), "codex-turn");
  EXPECT_EQ(turnID(test::hookInput("claude-code", "Stop", both)), "claude-prompt");
  // An ID of 161 characters is over the limit and counts as absent; it is not cut to fit.
  EXPECT_EQ(turnID(test::hookInput("codex", "Stop", R"({"turn_id":")" + std::string(161, 't') + R"("})")), nullopt);
  // The raw string passes the escape itself to the JSON parser. A high surrogate without its low
  // half has no valid UTF-8 form, so no ID comes back.
  EXPECT_EQ(turnID(test::hookInput("codex", "Stop", R"({"turn_id":"t\ud800"})")), nullopt) << "ill-formed";
}

TEST(ResumeGate, Table) {
  struct Case {
    bool current;
    Opt lastEvent;
    Opt waitingTool;
    Opt tool;
    bool passes;
  };
  // The gate opens for the current round when the last event was needsInput and the waiting tool
  // is either unrecorded or equal to the tool that ran. A wait on Bash is not ended by Edit, nor
  // by an event that names no tool.
  const Case cases[] = {
      {true, "needsInput", "Bash", "Bash", true},    {true, "needsInput", nullopt, "Bash", true},
      {true, "needsInput", nullopt, nullopt, true},  {true, "needsInput", "Bash", "Edit", false},
      {true, "needsInput", "Bash", nullopt, false},  {true, "started", nullopt, "Bash", false},
      {true, "resultReady", nullopt, "Bash", false}, {true, nullopt, nullopt, "Bash", false},
      {false, "needsInput", "Bash", "Bash", false},
  };
  for (const Case& c : cases) {
    const RoundDecision round{EventWord::started, "T", "T", c.current};
    EXPECT_EQ(passesResumeGate(round, stored("T", c.lastEvent, c.waitingTool), c.tool), c.passes)
        << c.current << " " << c.lastEvent.value_or("-") << " " << c.waitingTool.value_or("-") << " "
        << c.tool.value_or("-");
  }
}

TEST(DecideWait, Table) {
  struct Case {
    EventWord event;
    bool current;
    Opt lastEvent;
    Opt waitingTool;
    Opt tool;
    std::int64_t sequence;
    Opt newTool;
  };
  // The stored sequence is 2 in every row, so 3 marks a newly counted wait. needsInput after
  // needsInput continues the same wait: the count stays and the tool is overwritten, even with
  // none. started passes tool A through, because clearing it is left to nextSessionPointer.
  const Case cases[] = {
      {EventWord::needsInput, true, "started", nullopt, "A", 3, "A"},  // a new wait
      {EventWord::needsInput, true, nullopt, nullopt, "A", 3, "A"},    // first wait of a session
      {EventWord::needsInput, true, "needsInput", "A", "B", 2, "B"},   // same wait, tool replaced
      {EventWord::needsInput, true, "needsInput", "A", nullopt, 2, nullopt},
      {EventWord::needsInput, false, "started", "A", "B", 2, "A"},  // an older turn changes nothing
      {EventWord::started, true, "needsInput", "A", "A", 2, "A"},
      {EventWord::resultReady, true, "started", nullopt, nullopt, 2, nullopt},
  };
  for (const Case& c : cases) {
    const RoundDecision round{c.event, "T", "T", c.current};
    EXPECT_EQ(decideWait(round, stored("T", c.lastEvent, c.waitingTool, 2), c.tool),
              (WaitDecision{c.sequence, c.newTool}))
        << eventWordText(c.event) << " " << c.current << " " << c.lastEvent.value_or("-");
  }
  // The counter saturates instead of overflowing.
  const RoundDecision round{EventWord::needsInput, "T", "T", true};
  // Adding one to INT64_MAX would be signed overflow, which is undefined behaviour in C++.
  EXPECT_EQ(decideWait(round, stored("T", "started", nullopt, INT64_MAX), "A").waitSequence, INT64_MAX);
}

TEST(NextSessionPointer, Table) {
  struct Case {
    const char* hook;
    RoundDecision round;
    WaitDecision wait;
    SessionPointer expected;
  };
  const SessionPointer before = stored("T1", "needsInput", "A", 4);
  // Builds an expected pointer carrying the timestamp "TS" that the loop passes in, since the
  // comparison covers that field too.
  const auto with = [](Opt round, Opt lastEvent, Opt tool, std::int64_t sequence) {
    SessionPointer pointer = stored(round, lastEvent, tool, sequence);
    pointer.lastTimestamp = "TS";
    return pointer;
  };
  // The waiting tool survives only while the last event stays needsInput. Stop on T1 drops A
  // although the wait decision still carries it, but keeps sequence 4, so the next wait counts on
  // to 5. SessionEnd takes effect even though its round is not current.
  const Case cases[] = {
      {"PermissionRequest", {EventWord::needsInput, "T1", "T1", true}, {4, "B"}, with("T1", "needsInput", "B", 4)},
      {"Stop", {EventWord::resultReady, "T1", "T1", true}, {4, "A"}, with("T1", "resultReady", nullopt, 4)},
      {"SessionEnd",
       {EventWord::disconnected, "session", nullopt, false},
       {4, "A"},
       with(nullopt, "disconnected", nullopt, 4)},
      {"Stop", {EventWord::unknown, "unknown", nullopt, false}, {4, "A"}, with(nullopt, "unknown", nullopt, 4)},
      // Another turn's events change nothing but the timestamp...
      {"Stop", {EventWord::resultReady, "T0", "T1", false}, {4, "A"}, with("T1", "needsInput", "A", 4)},
      {"PermissionRequest", {EventWord::needsInput, "T0", "T1", false}, {4, "A"}, with("T1", "needsInput", "A", 4)},
      // ...unless they are "unknown".
      {"Interrupt", {EventWord::unknown, "T0", "T1", false}, {4, "A"}, with("T1", "unknown", nullopt, 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nextSessionPointer(c.round, c.wait, before, parseHookEvent(c.hook), "TS"), c.expected)
        << c.hook << " " << eventWordText(c.round.event);
  }
}

}  // namespace
}  // namespace tolvane
