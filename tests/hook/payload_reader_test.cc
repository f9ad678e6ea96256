/*
 * Checks readPayload, which validates a complete JSON text but keeps only the top-level members
 * named by PayloadKey. The tests separate text that is not JSON from JSON that is not an object,
 * then look at how kept members are typed, decoded and overridden by duplicates. Ignored members
 * are held to the grammar too, which withMember() makes easy to test by placing any text as such a
 * member's value. The last test runs the public parsing suite through the same two helpers.
 */
#include "hook/payload_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/temp_dir.h"

namespace tolvane {
namespace {

// False for payloadNotAnObject as well as for success: it asks whether the text is JSON at all.
// The suite test relies on this, since a valid file may hold an array or a bare number.
bool isJsonError(const Result<Payload>& result) {
  return !result.ok() && result.failure().reason() == Reason::payloadNotJson;
}

// The value goes in as raw text without quoting or escaping, so a malformed value makes the whole
// object malformed.
std::string withMember(const std::string& value) {
  return R"({"session_id":"s","hook_event_name":"Stop","ignored":)" + value + "}";
}

TEST(ReadPayload, NotJsonOrNotAnObject) {
  // Texts with a zero byte inside are given their length, because a string built from the bare
  // literal would end at that byte and lose what is being tested.
  for (const std::string& text :
       {std::string(""), std::string("{\"session_id\":"), std::string("{} {}"), std::string("[1,]"),
        std::string("{}\0[", 4), std::string("{\"a\":1}\0", 8), std::string("{\"a\":\"x\0y\"}", 11),
        std::string("{\"a\":01}"), std::string("{\"a\":\"\\x\"}"), std::string("{\"a\":tru}"),
        std::string("{\"a\":\"\xff\"}"), std::string("{\"a\":1.}"), std::string("\xef\xbb\xbf")}) {
    EXPECT_TRUE(isJsonError(readPayload(text))) << text;
  }
  // These are well-formed, so they get a reason of their own and must not be reported as bad JSON.
  for (const char* text : {"[1,2]", "\"text\"", "null", "7", " [] "}) {
    EXPECT_EQ(readPayload(text).failure().reason(), Reason::payloadNotAnObject) << text;
  }
  EXPECT_TRUE(readPayload("\xef\xbb\xbf{}").ok()) << "a leading byte-order mark is skipped";
  EXPECT_TRUE(readPayload(" \t\r\n{ } \n").ok());
}

// What the grammar allows is accepted, however large or odd, in members the
// run does not read.
TEST(ReadPayload, EveryValueTheGrammarAllowsInIgnoredMembers) {
  for (const std::string& value :
       {std::string("1e400"), std::string("-1e-400"), std::string(400, '9'), "-" + std::string(400, '1') + ".5E+99999",
        std::string("\"\\ud83d\""), std::string("\"\\udc00\\ud800\""), std::string("\"\\ud83d\\u0041\""),
        std::string("{\"\\ud800\":[\"\\udfff\"]}"), std::string("[[[]]]"), std::string("\"\\u0000\"")}) {
    const Result<Payload> result = readPayload(withMember(value));
    ASSERT_TRUE(result.ok()) << value;
    // The odd value comes after session_id, so this also shows that checking it leaves the members
    // already read intact.
    EXPECT_EQ(result.value().string(PayloadKey::sessionId), "s") << value;
  }
}

TEST(ReadPayload, KeepsOnlyTheMembersTheRunReadsWithTheirTypes) {
  const auto result = readPayload(
      R"({"session_id":"s","hook_event_name":"Stop","prompt":"secret words","transcript_path":"/x",)"
      R"("error":{"message":"secret"},"tool_input":{"command":"rm"},"nested":{"session_id":"inner"},)"
      R"("agent_id":null,"aborted":true,"interrupted":false,"status":7,"cwd":"/p","attempt_number":-12.5E+3})");
  ASSERT_TRUE(result.ok());
  const Payload& payload = result.value();
  // The nested object also has a session_id, "inner", and comes later in the text. Were keys
  // matched at any depth, the later one would win and this would fail.
  EXPECT_EQ(payload.string(PayloadKey::sessionId), "s");
  EXPECT_EQ(payload.find(PayloadKey::error)->type, PayloadType::object);
  EXPECT_EQ(payload.find(PayloadKey::error)->text, "") << "nothing inside an object is kept";
  // A null member is present with a type of its own, unlike an absent one, for which has() is
  // false.
  EXPECT_EQ(payload.find(PayloadKey::agentId)->type, PayloadType::null);
  EXPECT_TRUE(payload.isTrue(PayloadKey::aborted));
  EXPECT_FALSE(payload.isTrue(PayloadKey::interrupted));
  EXPECT_EQ(payload.find(PayloadKey::status)->type, PayloadType::number);
  EXPECT_EQ(payload.find(PayloadKey::status)->text, "7") << "a number keeps its text as written";
  EXPECT_EQ(payload.find(PayloadKey::attemptNumber)->text, "-12.5E+3");
  // string() answers only for JSON strings, so the number gives nothing here although its text "7"
  // is kept.
  EXPECT_EQ(payload.string(PayloadKey::status), std::nullopt);
  EXPECT_EQ(payload.string(PayloadKey::cwd), "/p");
  EXPECT_FALSE(payload.has(PayloadKey::turnId));
  EXPECT_FALSE(payload.has(PayloadKey::toolName));
}

TEST(ReadPayload, StringsAreDecoded) {
  struct Case {
    const char* json;
    std::string text;
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20AC\uffff")", "\xc3\xa9\xe2\x82\xac\xef\xbf\xbf"},
      {R"("\ud834\udd1e")", "\xf0\x9d\x84\x9e"},
      {R"("\u0000")", std::string(1, '\0')},
      // A lone surrogate stands for itself, as bytes no UTF-8 check accepts.
      {R"("x\ud83d")", "x\xed\xa0\xbd"},
      {R"("\ud83dA")",
       "\xed\xa0\xbd"
       "A"},
      {R"("\udc00\ud800")", "\xed\xb0\x80\xed\xa0\x80"},
      {"\"\xe2\x80\xa8 é\"", "\xe2\x80\xa8 é"},
  };
  for (const Case& c : cases) {
    const auto result = readPayload(std::string(R"({"cwd":)") + c.json + "}");
    ASSERT_TRUE(result.ok()) << c.json;
    EXPECT_EQ(result.value().string(PayloadKey::cwd), c.text) << c.json;
  }
  // Wherever an escape, the closing quotation mark or a raw control byte
  // falls within the bytes the reader takes eight at a time.
  for (std::size_t at = 0; at < 20; ++at) {
    // The two parts always add up to 19 letters, so the byte under test moves through 20 positions
    // while the length around it stays the same. That covers each place within an eight-byte step,
    // and steps after the first.
    const std::string before(at, 'a'), after(19 - at, 'b');
    EXPECT_EQ(readPayload(R"({"cwd":")" + before + R"(\n)" + after + R"("})").value().string(PayloadKey::cwd),
              before + "\n" + after)
        << at;
    EXPECT_EQ(readPayload(R"({"cwd":")" + before + R"("})").value().string(PayloadKey::cwd), before) << at;
    EXPECT_TRUE(isJsonError(readPayload(R"({"cwd":")" + before + "\x1f" + after + R"("})"))) << at;
    // A raw 0x7f is allowed, so the 0x01 right behind it must be what fails. The member x is not
    // one the run reads, which shows that ignored strings are checked too.
    EXPECT_TRUE(isJsonError(readPayload(R"({"x":")" + before + "\x7f\x01" + after + R"("})"))) << at;
  }
  // Keys are decoded before they are matched.
  EXPECT_EQ(readPayload(R"({"session\u005fid":"s"})").value().string(PayloadKey::sessionId), "s");
  // Keys match by exact case; a capital S makes this an unknown member, which is ignored.
  EXPECT_FALSE(readPayload(R"({"Session_id":"s"})").value().has(PayloadKey::sessionId));
}

// The later member replaces the type along with the value: cwd ends as a number, and the earlier
// "/a" is not used as a fallback.
TEST(ReadPayload, DuplicateKeysLastWins) {
  const auto result = readPayload(R"({"session_id":"first","session_id":"second","cwd":"/a","cwd":7})");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().string(PayloadKey::sessionId), "second");
  EXPECT_EQ(result.value().find(PayloadKey::cwd)->type, PayloadType::number);
}

TEST(ReadPayload, DeepNestingIsCheckedWithoutRecursion) {
  // Half a million levels would be likely to exhaust the stack of a reader that called itself once
  // per level. The unclosed forms below must still be noticed as errors at that depth.
  const std::string deep = std::string(500000, '[') + std::string(500000, ']');
  EXPECT_TRUE(readPayload(withMember(deep)).ok());
  EXPECT_TRUE(isJsonError(readPayload(withMember(std::string(500000, '[')))));
  EXPECT_TRUE(isJsonError(readPayload(withMember(std::string(500000, '{')))));
}

// The i_ files whose text is not UTF-8 (raw surrogates, overlong forms,
// Latin-1, UTF-16).
bool isNotUtf8Case(const std::string& name) {
  // Matching is by case-sensitive substring, which is why both utf16 and UTF-16 are listed.
  for (const char* mark : {"UTF8_surrogate", "invalid_utf-8", "invalid_sequence", "iso_latin", "overlong",
                           "continuation", "not_in_unicode", "truncated-utf-8", "utf16", "UTF-16"}) {
    if (name.find(mark) != std::string::npos) return true;
  }
  return false;
}

// The public JSON parsing suite, each text on its own and as the value of
// an ignored member: y_ files must be JSON, n_ files must not, i_ files
// must not crash, and of those the ones the grammar allows (numbers of any
// size, lone surrogates) are accepted, while text that is not UTF-8 is not.
TEST(ReadPayload, JsonTestSuite) {
  const std::filesystem::path suite =
      std::filesystem::path(TOLVANE_SOURCE_DIR) / "tests/data/json-test-suite/test_parsing";
  // Stops here with a clear message, because the directory iterator below throws when the
  // directory does not exist.
  ASSERT_TRUE(std::filesystem::is_directory(suite)) << "the JSON test suite belongs in " << suite;
  std::map<char, int> files;  // per group: y_, n_, i_
  for (const auto& entry : std::filesystem::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    const std::string text = test::readFile(entry.path().string());
    const bool alone = !isJsonError(readPayload(text));
    // Embedding the text checks the path for skipped values, where a fault must be found even
    // though the value is thrown away.
    const bool embedded = !isJsonError(readPayload(withMember(text)));
    ++files[name[0]];
    if (name[0] == 'y' || name[0] == 'n') {
      EXPECT_EQ(alone, name[0] == 'y') << name;
      EXPECT_EQ(embedded, name[0] == 'y') << name << " as a member";
    } else if (isNotUtf8Case(name)) {
      // This branch has to come before the surrogate one: a name with UTF8_surrogate in it also
      // contains "surrogate" and would otherwise be expected to pass.
      EXPECT_FALSE(alone || embedded) << name;
    } else if (name.starts_with("i_number_") || name.find("surrogate") != std::string::npos) {
      EXPECT_TRUE(alone && embedded) << name;
    }
  }
  // Without this, an empty or incomplete suite directory would pass with nothing checked.
  for (const char group : {'y', 'n', 'i'}) EXPECT_GT(files[group], 0) << "no " << group << "_ files in " << suite;
}

}  // namespace
}  // namespace tolvane
