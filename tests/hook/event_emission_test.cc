#include "hook/event_emission.h"

#include <gtest/gtest.h>

#include "support/payloads.h"

namespace tolvane {
namespace {

const Payload kCodexPayload = testing::payloadOf(R"({"tool_use_id":"call_01"})");

EmissionInput workedExample() {
  return EmissionInput{"codex",
                       "5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05",
                       "PermissionRequest",
                       &kCodexPayload,
                       EventWord::needsInput,
                       "turn-3",
                       2};
}

const EnvironmentSnapshot kExampleEnvironment = {
    {"TOLVANE_PROJECT_KEY", "/Users/dev/src/demo"},
    {"TOLVANE_TASK_ID", "3f6a2c1e-47b9-4d0a-b8e2-91c57d04aa16"},
};

TEST(AssembleEventRecord, WorkedExampleGivesTheSampleRecord) {
  const BridgeEvent record = assembleEventRecord(workedExample(), kExampleEnvironment, "2025-03-14T09:26:53.589Z");
  EXPECT_EQ(record.eventID, "a8a5fe74-ee98-ca53-6c9c-44acbc9d15e3");
  EXPECT_EQ(
      encodeBridgeEvent(record).value(),
      R"({"event":"needsInput","eventID":"a8a5fe74-ee98-ca53-6c9c-44acbc9d15e3","projectKey":"/Users/dev/src/demo",)"
      R"("returnURL":"codex://threads/5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05","roundID":"turn-3",)"
      R"("sessionID":"5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05","source":"codex-hook",)"
      R"("taskID":"3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16","timestamp":"2025-03-14T09:26:53.589Z","tool":"codex",)"
      R"("version":1})");
}

TEST(AssembleEventRecord, ClaudeCodeExample) {
  const Payload payload;
  const EmissionInput input{"claude-code",
                            "c41e8f27-0d5b-4f3a-a9c6-7e2b58d1f093",
                            "UserPromptSubmit",
                            &payload,
                            EventWord::started,
                            "p-17",
                            5};
  const BridgeEvent record = assembleEventRecord(input, {}, "2025-03-14T09:26:53.589Z");
  EXPECT_EQ(record.eventID, "7ba1a030-2cfb-7401-3bb1-ea410c6a1e1a");
  EXPECT_EQ(record.source, "claude-hook");
  EXPECT_EQ(record.returnURL, std::nullopt) << "Claude Code never has a return link";
  EXPECT_EQ(record.projectKey, std::nullopt);
}

TEST(AssembleEventRecord, OptionalContextFromEnvironmentAndPayload) {
  struct Case {
    const char* name;
    EnvironmentSnapshot environment;
    std::optional<std::string> projectKey, taskID, launchID;
  };
  const std::string upper = "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16";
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
  const Payload payload = testing::payloadOf(R"({"cwd":"/payload/cwd"})");
  for (const Case& c : cases) {
    EmissionInput input = workedExample();
    input.payload = &payload;
    const BridgeEvent record = assembleEventRecord(input, c.environment, "TS");
    EXPECT_EQ(record.projectKey, c.projectKey) << c.name;
    EXPECT_EQ(record.taskID, c.taskID) << c.name;
    EXPECT_EQ(record.launchID, c.launchID) << c.name;
  }
  const Payload noCwd = testing::payloadOf(R"({"cwd":")" + std::string(4097, 'c') + R"("})");
  EmissionInput input = workedExample();
  input.payload = &noCwd;
  EXPECT_EQ(assembleEventRecord(input, {}, "TS").projectKey, std::nullopt);
}

TEST(AssembleEventRecord, ReturnUrlOnlyForCodexUuidSessions) {
  EmissionInput input = workedExample();
  input.sessionID = "5F0C9B3E-8D2A-4C71-9E64-2B7D1A3F8C05";
  EXPECT_EQ(assembleEventRecord(input, {}, "TS").returnURL, "codex://threads/5F0C9B3E-8D2A-4C71-9E64-2B7D1A3F8C05");
  input.sessionID = "thread-1";
  EXPECT_EQ(assembleEventRecord(input, {}, "TS").returnURL, std::nullopt);
  input = workedExample();
  input.tool = "claude-code";
  EXPECT_EQ(assembleEventRecord(input, {}, "TS").returnURL, std::nullopt);
}

TEST(EventIdParts, WaitSequenceOnlyForWaitsAndPostToolUse) {
  EmissionInput started{"codex", "s", "UserPromptSubmit", &kCodexPayload, EventWord::started, "T", 1};
  const std::string before = assembleEventRecord(started, {}, "TS").eventID;
  started.waitSequence = 9;
  EXPECT_EQ(assembleEventRecord(started, {}, "TS").eventID, before);

  EmissionInput wait = workedExample();
  const std::string first = assembleEventRecord(wait, {}, "TS").eventID;
  wait.waitSequence = 3;
  EXPECT_NE(assembleEventRecord(wait, {}, "TS").eventID, first);

  EmissionInput resumed{"codex", "s", "PostToolUse", &kCodexPayload, EventWord::started, "T", 1};
  EXPECT_EQ(eventIdParts(resumed)[6], "1");
  // Same wait, two hook names: two files.
  const Payload notification = testing::payloadOf(R"({"notification_type":"permission_prompt"})");
  EmissionInput viaNotification{"claude-code", "s", "Notification", &notification, EventWord::needsInput, "T", 1};
  EmissionInput viaPermission{"claude-code", "s", "PermissionRequest", &kCodexPayload, EventWord::needsInput, "T", 1};
  EXPECT_NE(assembleEventRecord(viaNotification, {}, "TS").eventID,
            assembleEventRecord(viaPermission, {}, "TS").eventID);
  EXPECT_EQ(eventIdParts(viaNotification)[7], "permission_prompt");
  // The time never enters the identity.
  EXPECT_EQ(assembleEventRecord(wait, {}, "T1").eventID, assembleEventRecord(wait, {}, "T2").eventID);
}

TEST(EventIdParts, NotificationTypeAndToolUseIdEnterUpTo512Bytes) {
  const std::string kept(512, 'n'), tooLong(513, 'n');
  struct Case {
    std::string payload;
    std::string notificationPart, toolUsePart;
  };
  const Case cases[] = {
      {R"({"notification_type":")" + kept + R"(","tool_use_id":")" + kept + R"("})", kept, kept},
      {R"({"notification_type":")" + tooLong + R"(","tool_use_id":")" + tooLong + R"("})", "", ""},
      {R"({"notification_type":"a\tb","tool_use_id":7})", "", ""},
  };
  for (const Case& c : cases) {
    const Payload payload = testing::payloadOf(c.payload);
    EmissionInput input{"claude-code", "s", "Notification", &payload, EventWord::needsInput, "T", 1};
    const std::vector<std::string> parts = eventIdParts(input);
    EXPECT_EQ(parts[7], c.notificationPart) << c.payload.size();
    EXPECT_EQ(parts[8], c.toolUsePart) << c.payload.size();
  }
}

}  // namespace
}  // namespace tolvane
