/*
 * Checks which event word, if any, a hook payload leads to. Each row's JSON text goes through the
 * payload reader into a HookInput, and classification's answer is compared with the row's word.
 * The rows differ in small ways on purpose: type, letter case, null against absent, and the order
 * in which the fields of a Stop are weighed. The whole table runs for both tools, so no row may
 * depend on which one sent the payload.
 */
#include "hook/classification.h"

#include <gtest/gtest.h>

#include "support/payloads.h"

namespace tolvane {
namespace {

// The name is copied out before the payload is moved into the result, since both are needed there.
// It goes in twice, as text and as the parsed event. A payload without a usable name gives the
// empty string, and the session "s" is the same for each row.
HookInput inputFor(const std::string& tool, const char* payloadText) {
  Payload payload = test::payloadOf(payloadText);
  const std::string name = payload.string(PayloadKey::hookEventName).value_or("");
  return HookInput{tool, std::move(payload), "s", name, parseHookEvent(name)};
}

TEST(Classification, Table) {
  struct Case {
    const char* payload;
    std::optional<EventWord> expected;
  };
  // No word at all, which is not the same as EventWord::unknown: an Interrupt is expected to give
  // unknown, a SubagentStop nothing.
  const auto quiet = std::optional<EventWord>();
  // For a Stop, signs of an interruption come first, so "aborted":true beats "status":"failed" and
  // gives unknown. Next, an error that is present and not null fails the turn, even false, 0 or
  // "". Then the exact status "failed" does, and anything else is resultReady. Types are strict:
  // "aborted":1 does not count as true. A retry needs an attempt_number written as a whole number
  // above 1: 2 and a 30-digit number give started, while 2.5, 2e0 and "2" stay quiet. An agent_id
  // keeps an event quiet, even when it is null.
  const Case cases[] = {
      {R"({"hook_event_name":"SessionStart"})", EventWord::idle},
      {R"({"hook_event_name":"UserPromptSubmit"})", EventWord::started},
      {R"({"hook_event_name":"PostToolUse"})", EventWord::started},
      {R"({"hook_event_name":"PermissionRequest"})", EventWord::needsInput},
      {R"({"hook_event_name":"Elicitation"})", EventWord::needsInput},
      {R"({"hook_event_name":"Notification","notification_type":"permission_prompt"})", EventWord::needsInput},
      {R"({"hook_event_name":"Notification","notification_type":"elicitation_dialog"})", EventWord::needsInput},
      {R"({"hook_event_name":"Notification","notification_type":"idle_prompt"})", quiet},
      {R"({"hook_event_name":"Notification","notification_type":["permission_prompt"]})", quiet},
      {R"({"hook_event_name":"Notification"})", quiet},
      {R"({"hook_event_name":"StopFailure"})", EventWord::failed},
      {R"({"hook_event_name":"Interrupt"})", EventWord::unknown},
      {R"({"hook_event_name":"SessionEnd"})", EventWord::disconnected},
      {R"({"hook_event_name":"PostToolUseFailure"})", quiet},
      {R"({"hook_event_name":"stop"})", quiet},
      {R"({"hook_event_name":"SubagentStop"})", quiet},
      {R"({"hook_event_name":"SubagentStart"})", quiet},
      {R"({"hook_event_name":"PermissionRequest","agent_id":"a1"})", quiet},
      {R"({"hook_event_name":"SessionStart","agent_id":null})", quiet},
      // The Stop rule, in its order.
      {R"({"hook_event_name":"Stop"})", EventWord::resultReady},
      {R"({"hook_event_name":"Stop","aborted":true,"status":"failed"})", EventWord::unknown},
      {R"({"hook_event_name":"Stop","interrupted":true,"error":"x"})", EventWord::unknown},
      {R"({"hook_event_name":"Stop","status":"cancelled","error":"boom"})", EventWord::unknown},
      {R"({"hook_event_name":"Stop","status":"interrupted"})", EventWord::unknown},
      {R"({"hook_event_name":"Stop","status":"aborted"})", EventWord::unknown},
      {R"({"hook_event_name":"Stop","error":null})", EventWord::resultReady},
      {R"({"hook_event_name":"Stop","error":false})", EventWord::failed},
      {R"({"hook_event_name":"Stop","error":0})", EventWord::failed},
      {R"({"hook_event_name":"Stop","error":""})", EventWord::failed},
      {R"({"hook_event_name":"Stop","error":{"message":"x"}})", EventWord::failed},
      {R"({"hook_event_name":"Stop","status":"failed"})", EventWord::failed},
      {R"({"hook_event_name":"Stop","status":"Failed"})", EventWord::resultReady},
      {R"({"hook_event_name":"Stop","aborted":"true"})", EventWord::resultReady},
      {R"({"hook_event_name":"Stop","aborted":1})", EventWord::resultReady},
      {R"({"hook_event_name":"Stop","aborted":false,"interrupted":false})", EventWord::resultReady},
      {R"({"hook_event_name":"Stop","status":7})", EventWord::resultReady},
      // Codex's model requests: a failed one fails its turn, a retry of one
      // returns it to running, every other call ends quietly.
      {R"({"hook_event_name":"PostModelRequest","status":"failed","error":"stream disconnected"})", EventWord::failed},
      {R"({"hook_event_name":"PostModelRequest","status":"failed","attempt_number":6})", EventWord::failed},
      {R"({"hook_event_name":"PostModelRequest","status":"completed","error":null})", quiet},
      {R"({"hook_event_name":"PostModelRequest","status":"cancelled"})", quiet},
      {R"({"hook_event_name":"PostModelRequest","error":"boom"})", quiet},
      {R"({"hook_event_name":"PostModelRequest","status":"Failed"})", quiet},
      {R"({"hook_event_name":"PostModelRequest","status":"failed","agent_id":"a1"})", quiet},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":2})", EventWord::started},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":10})", EventWord::started},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":123456789012345678901234567890})", EventWord::started},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":1})", quiet},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":0})", quiet},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":-2})", quiet},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":2.5})", quiet},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":2e0})", quiet},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":"2"})", quiet},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":null})", quiet},
      // Before payloads carried the attempt: a retry cannot be told.
      {R"({"hook_event_name":"PreModelRequest","turn_id":"T1"})", quiet},
      {R"({"hook_event_name":"PreModelRequest","attempt_number":2,"agent_id":"a1"})", quiet},
      {R"({"hook_event_name":"PreModelRequest","status":"failed"})", quiet},
      {R"({"hook_event_name":"Stop","attempt_number":2})", EventWord::resultReady},
      // Text the run cannot use (a lone surrogate) matches no word.
      {R"({"hook_event_name":"Stop","status":"failed\ud800"})", EventWord::resultReady},
      {R"({"hook_event_name":"Notification","notification_type":"permission_prompt\udc00"})", quiet},
  };
  // Rows have no names, so the message prints the tool and the payload to show which one failed.
  // Rows about Codex's model requests run as claude-code too and expect the same word: a rule that
  // looked at the tool would fail here.
  for (const Case& c : cases) {
    for (const char* tool : {"codex", "claude-code"}) {
      EXPECT_EQ(classification(inputFor(tool, c.payload)), c.expected) << tool << " " << c.payload;
    }
  }
}

}  // namespace
}  // namespace tolvane
