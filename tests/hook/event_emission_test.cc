/*
 * Pins down how assembleEventRecord turns an EmissionInput, an environment snapshot and a
 * timestamp text into a BridgeEvent. Two full examples fix exact event IDs, and later tests vary
 * one input at a time around workedExample() to show where the project key, task ID, launch ID and
 * return link come from. The EventId tests go through idOf(), which holds the session and turn
 * fixed, and compare IDs to see which inputs take part in the identity. An EmissionInput points at
 * its payload, so each test keeps the payload alive for as long as the input is used.
 */
#include "hook/event_emission.h"

#include <gtest/gtest.h>

#include "support/payloads.h"
#include "support/sample_record.h"

namespace tolvane {
namespace {

// Lives at namespace scope because workedExample() returns an input holding its address; a payload
// local to that function would be gone before the caller used it.
const Payload kCodexPayload = test::payloadOf(R"({"tool_use_id":"call_01"})");

// Gives a new input on each call, so a test can change one field without touching another test's
// values. The payload pointer is the one shared part, and it leads to a constant.
EmissionInput workedExample() {
  return EmissionInput{"codex",
                       "5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05",
                       "PermissionRequest",
                       HookEvent::permissionRequest,
                       &kCodexPayload,
                       EventWord::needsInput,
                       "turn-3",
                       2};
}

const EnvironmentSnapshot kExampleEnvironment = {
    {"TOLVANE_PROJECT_KEY", "/Users/dev/src/demo"},
    {"TOLVANE_TASK_ID", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"},
};

// The ID is a literal and not computed here, so a change to its derivation fails this test even if
// the code still agrees with itself. The same ID names the event file in the run tests.
TEST(AssembleEventRecord, WorkedExampleGivesTheSampleRecord) {
  const BridgeEvent record = assembleEventRecord(workedExample(), kExampleEnvironment, "2025-03-14T09:26:53.589Z");
  EXPECT_EQ(record.eventID, "a8a5fe74-ee98-ca53-6c9c-44acbc9d15e3");
  EXPECT_EQ(encodeBridgeEvent(record).value(), test::kSampleRecord);
}

TEST(AssembleEventRecord, ClaudeCodeExample) {
  const Payload payload;
  const EmissionInput input{"claude-code",
                            "c41e8f27-0d5b-4f3a-a9c6-7e2b58d1f093",
                            "UserPromptSubmit",
                            HookEvent::userPromptSubmit,
                            &payload,
                            EventWord::started,
                            "p-17",
                            5};
  // With an empty environment and a payload without cwd, there is no source left for a project
  // key, so the field stays absent.
  const BridgeEvent record = assembleEventRecord(input, {}, "2025-03-14T09:26:53.589Z");
  EXPECT_EQ(record.eventID, "7ba1a030-2cfb-7401-3bb1-ea410c6a1e1a");
  EXPECT_EQ(record.source, "claude-hook");
  EXPECT_EQ(record.returnURL, std::nullopt) << "Claude Code never has a return link";
  EXPECT_EQ(record.projectKey, std::nullopt);
}

// A usable TOLVANE_PROJECT_KEY wins over the payload's cwd, and an unusable one falls back to it.
// The task and launch IDs have no fallback: a malformed one leaves the field absent.
TEST(AssembleEventRecord, OptionalContextFromEnvironmentAndPayload) {
  struct Case {
    const char* name;
    EnvironmentSnapshot environment;
    std::optional<std::string> projectKey, taskID, launchID;
  };
  // IDs given in lower case come out in upper case, so both ID fields are compared with this one
  // spelling.
  const std::string upper = "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16";
  // The limit for a project key is crossed by one slash plus 4096 letters, 4097 bytes. "any text"
  // is accepted, so the key need not look like a path. The task ID must be the bare 36-character
  // form: braces around it or one digit fewer make it count as absent.
  const Case cases[] = {
      {"nothing set", {}, "/payload/cwd", std::nullopt, std::nullopt},
      {"lower-case IDs",
       {{"TOLVANE_TASK_ID", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"},
        {"TOLVANE_LAUNCH_ID", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"}},
       "/payload/cwd",
       upper,
       upper},
      {"braced task",
       {{"TOLVANE_TASK_ID", "{3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16}"}},
       "/payload/cwd",
       std::nullopt,
       std::nullopt},
      {"short task",
       {{"TOLVANE_TASK_ID", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa1"}},
       "/payload/cwd",
       std::nullopt,
       std::nullopt},
      {"project key wins", {{"TOLVANE_PROJECT_KEY", "/env/project"}}, "/env/project", std::nullopt, std::nullopt},
      {"empty project key", {{"TOLVANE_PROJECT_KEY", ""}}, "/payload/cwd", std::nullopt, std::nullopt},
      {"project key with line break", {{"TOLVANE_PROJECT_KEY", "/a\nb"}}, "/payload/cwd", std::nullopt, std::nullopt},
      {"project key too long",
       {{"TOLVANE_PROJECT_KEY", "/" + std::string(4096, 'p')}},
       "/payload/cwd",
       std::nullopt,
       std::nullopt},
      {"project key not a path", {{"TOLVANE_PROJECT_KEY", "any text"}}, "any text", std::nullopt, std::nullopt},
      {"project key not UTF-8", {{"TOLVANE_PROJECT_KEY", "/a\xff"}}, "/payload/cwd", std::nullopt, std::nullopt},
  };
  const Payload payload = test::payloadOf(R"({"cwd":"/payload/cwd"})");
  for (const Case& c : cases) {
    EmissionInput input = workedExample();
    // Replaces the example's payload, which has no cwd, so that the fallback has something to fall
    // back to.
    input.payload = &payload;
    const BridgeEvent record = assembleEventRecord(input, c.environment, "TS");
    EXPECT_EQ(record.projectKey, c.projectKey) << c.name;
    EXPECT_EQ(record.taskID, c.taskID) << c.name;
    EXPECT_EQ(record.launchID, c.launchID) << c.name;
  }
  // The cwd is held to a length limit as well: at 4097 bytes it is dropped, and with no
  // environment key the field ends up absent.
  const Payload noCwd = test::payloadOf(R"({"cwd":")" + std::string(4097, 'c') + R"("})");
  EmissionInput input = workedExample();
  input.payload = &noCwd;
  EXPECT_EQ(assembleEventRecord(input, {}, "TS").projectKey, std::nullopt);
}

// Both conditions must hold: the tool is codex and the session ID has the form of a UUID. The link
// repeats the ID in the case it was given.
TEST(AssembleEventRecord, ReturnUrlOnlyForCodexUuidSessions) {
  EmissionInput input = workedExample();
  input.sessionID = "5F0C9B3E-8D2A-4C71-9E64-2B7D1A3F8C05";
  EXPECT_EQ(assembleEventRecord(input, {}, "TS").returnURL, "codex://threads/5F0C9B3E-8D2A-4C71-9E64-2B7D1A3F8C05");
  input.sessionID = "thread-1";
  EXPECT_EQ(assembleEventRecord(input, {}, "TS").returnURL, std::nullopt);
  // Starts again from the example to bring the UUID session back, so the tool is the only reason
  // left for the missing link.
  input = workedExample();
  input.tool = "claude-code";
  EXPECT_EQ(assembleEventRecord(input, {}, "TS").returnURL, std::nullopt);
}

// The event ID of each case, as what a reader sees: equal IDs name one file.
std::string idOf(const std::string& tool, const std::string& hook, EventWord event, std::int64_t waitSequence,
                 const std::string& payload = "{}") {
  // Needs a name of its own, since the input below keeps only its address until the record is
  // assembled.
  const Payload members = test::payloadOf(payload);
  const EmissionInput input{tool, "s", hook, parseHookEvent(hook), &members, event, "T", waitSequence};
  return assembleEventRecord(input, {}, "TS").eventID;
}

// UserPromptSubmit and PostToolUse both carry the started event here, yet only the second gives a
// new ID when the sequence changes. The hook name therefore matters, not just the event word.
TEST(EventId, WaitSequenceCountsOnlyForWaitsAndPostToolUse) {
  const auto started = EventWord::started, needs = EventWord::needsInput;
  EXPECT_EQ(idOf("codex", "UserPromptSubmit", started, 1), idOf("codex", "UserPromptSubmit", started, 9));
  EXPECT_NE(idOf("codex", "PermissionRequest", needs, 1), idOf("codex", "PermissionRequest", needs, 2));
  EXPECT_NE(idOf("codex", "PostToolUse", started, 1), idOf("codex", "PostToolUse", started, 2));
  // Same wait, two hook names: two files.
  EXPECT_NE(idOf("claude-code", "Notification", needs, 1, R"({"notification_type":"permission_prompt"})"),
            idOf("claude-code", "PermissionRequest", needs, 1));
  // The time never enters the identity.
  EmissionInput wait = workedExample();
  EXPECT_EQ(assembleEventRecord(wait, {}, "T1").eventID, assembleEventRecord(wait, {}, "T2").eventID);
}

// The notification type and the tool use ID enter the identity up to 512
// bytes; a longer or unusable one counts as none.
TEST(EventId, NotificationTypeAndToolUseIdEnterUpTo512Bytes) {
  const auto id = [](const std::string& members) {
    return idOf("claude-code", "Notification", EventWord::needsInput, 1, members);
  };
  // The baseline for a value that does not count: an ID equal to this one shows that the member
  // was ignored.
  const std::string none = id("{}");
  for (const char* key : {"notification_type", "tool_use_id"}) {
    const auto with = [&](const std::string& value) {
      return id(std::string(R"({")") + key + R"(":")" + value + R"("})");
    };
    EXPECT_NE(with(std::string(512, 'n')), none) << key;
    // 511 and 512 letters must differ, which rules out an identity that uses only a shorter prefix
    // of the value. At 513 the value is ignored, not cut to 512.
    EXPECT_NE(with(std::string(512, 'n')), with(std::string(511, 'n'))) << key;
    EXPECT_EQ(with(std::string(513, 'n')), none) << key;
    // The doubled backslash leaves \t for the JSON reader, which decodes it to a real tab; the
    // control character makes the value unusable.
    EXPECT_EQ(with("a\\tb"), none) << key;
    EXPECT_EQ(id(R"({")" + std::string(key) + R"(":7})"), none) << key;
  }
}

}  // namespace
}  // namespace tolvane
