#include "hook/hook_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace tolvane {
namespace {

Result<HookInput> intake(const std::string& text) {
  Result<nlohmann::json> parsed = parsePayload(text);
  if (!parsed.ok()) return parsed.failure();
  return makeHookInput("codex", std::move(parsed).value());
}

TEST(PayloadIntake, RequiredFields) {
  struct Case {
    std::string payload;
    bool accepted;
  };
  const std::string sid160(160, 's'), name80(80, 'n');
  std::string twoByte80;  // 160 bytes in 80 characters
  for (int i = 0; i < 80; ++i) twoByte80 += "\u00e9";
  const Case cases[] = {
      {R"({"session_id":"s","hook_event_name":"Stop"})", true},
      {R"({"session_id":")" + sid160 + R"(","hook_event_name":")" + name80 + R"("})", true},
      {R"({"session_id":")" + sid160 + R"(x","hook_event_name":"Stop"})", false},
      {R"({"session_id":"s","hook_event_name":")" + name80 + R"(x"})", false},
      {R"({"session_id":")" + twoByte80 + R"(","hook_event_name":"Stop"})", true},
      {R"({"session_id":")" + twoByte80 + R"(x","hook_event_name":"Stop"})", false},
      {R"({"session_id":7,"hook_event_name":"Stop"})", false},
      {R"({"session_id":"","hook_event_name":"Stop"})", false},
      {R"({"session_id":"a\tb","hook_event_name":"Stop"})", false},
      {R"({"session_id":"a\u200bb","hook_event_name":"Stop"})", false},
      {R"({"hook_event_name":"Stop"})", false},
      {R"({"session_id":"s"})", false},
      {R"({"session_id":"s","hook_event_name":null})", false},
  };
  for (const Case& c : cases) {
    const auto result = intake(c.payload);
    EXPECT_EQ(result.ok(), c.accepted) << c.payload;
    if (!c.accepted && result.failure().origin == Failure::Origin::bridge) {
      EXPECT_TRUE(result.failure().is(BridgeError::invalidPayload)) << c.payload;
    }
  }
}

TEST(PayloadIntake, NotJsonOrNotAnObject) {
  EXPECT_EQ(parsePayload("").failure().origin, Failure::Origin::jsonReader);
  EXPECT_EQ(parsePayload("{\"session_id\":").failure().origin, Failure::Origin::jsonReader);
  EXPECT_EQ(parsePayload("{} {}").failure().origin, Failure::Origin::jsonReader);
  EXPECT_TRUE(parsePayload("[1,2]").failure().is(BridgeError::invalidPayload));
  EXPECT_TRUE(parsePayload("\"text\"").failure().is(BridgeError::invalidPayload));
  EXPECT_TRUE(parsePayload("null").failure().is(BridgeError::invalidPayload));
  // A NUL byte must not end the text early.
  EXPECT_EQ(parsePayload(std::string("{}\0[", 4)).failure().origin, Failure::Origin::jsonReader);
  // Not JSON wins over not an object: the whole text is checked first.
  EXPECT_EQ(parsePayload("[1,]").failure().origin, Failure::Origin::jsonReader);
}

TEST(PayloadIntake, KeepsOnlyTheMembersTheRunReads) {
  const auto parsed =
      parsePayload(R"({"session_id":"s","hook_event_name":"Stop","prompt":"secret words","transcript_path":"/x",)"
                   R"("error":{"message":"secret"},"tool_input":{"command":"rm"},"nested":{"session_id":"inner"},)"
                   R"("agent_id":null,"cwd":"/p"})");
  ASSERT_TRUE(parsed.ok());
  const nlohmann::json& members = parsed.value();
  EXPECT_EQ(members.size(), 5u) << members.dump();
  EXPECT_EQ(members.at("session_id"), "s");
  EXPECT_TRUE(members.at("agent_id").is_null());
  EXPECT_TRUE(members.at("error").is_object());
  EXPECT_EQ(members.dump().find("secret"), std::string::npos);
}

TEST(PayloadIntake, DuplicateKeysLastWins) {
  const auto input = intake(R"({"session_id":"first","hook_event_name":"Stop","session_id":"second"})");
  ASSERT_TRUE(input.ok());
  EXPECT_EQ(input.value().sessionID, "second");
  // A later duplicate that is unusable replaces the usable one.
  EXPECT_FALSE(intake(R"({"session_id":"first","hook_event_name":"Stop","session_id":7})").ok());
}

TEST(PayloadIntake, DeepNestingIsValidatedWithoutRecursion) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string payload = R"({"session_id":"s","hook_event_name":"Stop","x":)" + deep + "}";
  EXPECT_TRUE(intake(payload).ok());
  EXPECT_FALSE(parsePayload(R"({"x":)" + std::string(100000, '[') + "}").ok());
}

// The public JSON parsing suite: y_ files must parse, n_ files must not.
TEST(PayloadIntake, JsonTestSuite) {
  const std::filesystem::path suite = TOLVANE_JSON_TEST_SUITE;
  if (!std::filesystem::exists(suite)) GTEST_SKIP() << "no suite at " << suite;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    const char kind = name[0];
    if (kind != 'y' && kind != 'n') continue;
    const auto result = parsePayload(testing::readFile(entry.path().string()));
    const bool parsedAsJson = result.ok() || result.failure().origin != Failure::Origin::jsonReader;
    EXPECT_EQ(parsedAsJson, kind == 'y') << name;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

TEST(ReadPayloadBytes, LimitIsExact) {
  testing::TempDir dir;
  PosixFileSystem fs;
  for (const std::size_t size : {kPayloadLimit, kPayloadLimit + 1}) {
    testing::writeFile(dir / "in", std::string(size, ' '));
    const int fd = ::open((dir / "in").c_str(), O_RDONLY);
    const auto bytes = readPayloadBytes(fs, fd);
    ::close(fd);
    if (size == kPayloadLimit) {
      ASSERT_TRUE(bytes.ok());
      EXPECT_EQ(bytes.value().size(), size);
    } else {
      EXPECT_TRUE(bytes.failure().is(BridgeError::invalidPayload));
    }
  }
}

TEST(ReadPayloadBytes, FailedReadIsAnError) {
  testing::FaultyFileSystem fs;
  fs.inject({testing::FaultyFileSystem::Call::read, 1, EIO});
  EXPECT_EQ(readPayloadBytes(fs, 0).failure(), Failure::system(EIO));
  EXPECT_EQ(readPayloadBytes(fs, -1).failure(), Failure::system(EBADF));
}

}  // namespace
}  // namespace tolvane
