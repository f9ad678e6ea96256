/*
 * Feeds raw JSON text to the payload reader and then to the step that builds the hook input, and
 * checks which texts are accepted and why the others are refused. Both stages report the same kind
 * of reason, so one table covers them.
 */
#include "hook/hook_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/explanation.h"
#include "hook/payload_reader.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

// A refusal by the reader is passed on as it is; the payload moves into the second stage only when
// the first succeeded.
Result<HookInput> intake(const std::string& text) {
  Result<Payload> payload = readPayload(text);
  if (!payload.ok()) return payload.failure();
  return makeHookInput("codex", std::move(payload).value());
}

TEST(PayloadIntake, RequiredFields) {
  struct Case {
    std::string payload;
    std::optional<Reason> refused;  // absent: accepted
  };
  const std::string sid160(160, 's'), name80(80, 'n');
  std::string twoByte80;  // 160 bytes in 80 characters
  // With one x more this is 161 bytes but only 81 characters, and it is refused: the limit counts
  // bytes.
  for (int i = 0; i < 80; ++i) twoByte80 += "\u00e9";
  // A backslash escape in these raw strings stays as written, so the reader gets a\tb as a JSON
  // escape and the tab is judged once decoded. In the last row the later session_id, 7, replaces
  // "first", which makes it a type failure.
  const Case cases[] = {
      {R"({"session_id":"s","hook_event_name":"Stop"})", std::nullopt},
      {R"({"session_id":")" + sid160 + R"(","hook_event_name":")" + name80 + R"("})", std::nullopt},
      {R"({"session_id":")" + sid160 + R"(x","hook_event_name":"Stop"})", Reason::tooLong},
      {R"({"session_id":"s","hook_event_name":")" + name80 + R"(x"})", Reason::tooLong},
      {R"({"session_id":")" + twoByte80 + R"(","hook_event_name":"Stop"})", std::nullopt},
      {R"({"session_id":")" + twoByte80 + R"(x","hook_event_name":"Stop"})", Reason::tooLong},
      {R"({"session_id":7,"hook_event_name":"Stop"})", Reason::notAString},
      {R"({"session_id":"","hook_event_name":"Stop"})", Reason::empty},
      {R"({"session_id":"a\tb","hook_event_name":"Stop"})", Reason::controlCharacter},
      {R"({"session_id":"a\u200bb","hook_event_name":"Stop"})", Reason::controlCharacter},
      {R"({"session_id":"a\u2028b","hook_event_name":"Stop"})", std::nullopt},
      {R"({"session_id":"a\u2029b","hook_event_name":"Stop"})", std::nullopt},
      {R"({"session_id":"a\ud83db","hook_event_name":"Stop"})", Reason::controlCharacter},
      {R"({"hook_event_name":"Stop"})", Reason::memberMissing},
      {R"({"session_id":"s"})", Reason::memberMissing},
      {R"({"session_id":"s","hook_event_name":null})", Reason::notAString},
      {R"({"session_id":"first","hook_event_name":"Stop","session_id":7})", Reason::notAString},
  };
  for (const Case& c : cases) {
    const auto result = intake(c.payload);
    EXPECT_EQ(result.ok(), !c.refused) << c.payload;
    if (!result.ok() && c.refused) {
      EXPECT_EQ(result.failure().reason(), *c.refused) << c.payload << ": " << describeFailure(result.failure());
    }
  }
}

}  // namespace
}  // namespace tolvane
