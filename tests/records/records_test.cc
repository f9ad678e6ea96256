/*
 * Holds the JSON encoders and decoders to exact bytes and to what they accept. One filled-in event
 * serves the event tests: encoded, it must equal the shared sample record, and the sample read
 * back must equal the event. The other event tests clear or change fields of a fresh copy. Session
 * pointers are taken through both encoder and decoder, while quoting and text maps are checked on
 * their own.
 */
#include "records/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/record_reader.h"
#include "support/sample_record.h"

namespace tolvane {
namespace {

// These values are the ones in kSampleRecord, so a change here must be made there too, and to the
// size expected below. The eventID is the result of the first worked example in digests_test.cc.
BridgeEvent workedExample() {
  BridgeEvent event;
  event.tool = "codex";
  event.sessionID = "5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05";
  event.roundID = "turn-3";
  event.event = "needsInput";
  event.eventID = "a8a5fe74-ee98-ca53-6c9c-44acbc9d15e3";
  event.timestamp = "2025-03-14T09:26:53.589Z";
  event.projectKey = "/Users/dev/src/demo";
  event.returnURL = "codex://threads/5f0c9b3e-8d2a-4c71-9e64-2b7d1a3f8c05";
  event.taskID = "3F6A2C1E-47B9-4D0A-B8E2-91C57D04AA16";
  event.source = "codex-hook";
  return event;
}

using test::kSampleRecord;

TEST(EventRecord, SampleBytes) {
  const auto bytes = encodeBridgeEvent(workedExample());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes.value(), kSampleRecord);
  EXPECT_EQ(bytes.value().size(), 379u);
}

TEST(EventRecord, RoundTripsAndOmitsAbsentFields) {
  BridgeEvent bare = workedExample();
  bare.projectKey.reset();
  bare.returnURL.reset();
  bare.taskID.reset();
  const std::string bytes = encodeBridgeEvent(bare).value();
  EXPECT_EQ(bytes.rfind(R"({"event":"needsInput","eventID":)", 0), 0u);
  EXPECT_TRUE(bytes.ends_with(R"("tool":"codex","version":1})"));
  // Ten fields and the version make eleven keys; the three cleared above leave eight. The version
  // is written though the event never sets it.
  EXPECT_EQ(nlohmann::json::parse(bytes).size(), 8u);
  EXPECT_EQ(bytes.find("null"), std::string::npos);

  EXPECT_EQ(test::readBridgeEvent(kSampleRecord), workedExample());
  // The reader refuses a record that lacks the other fields instead of filling in blanks.
  EXPECT_EQ(test::readBridgeEvent(R"({"version":1})"), std::nullopt);
}

TEST(EventRecord, EscapesQuotesButNotSlashes) {
  BridgeEvent event = workedExample();
  event.projectKey = "/Users/dev/\"quoted\"/dir\\x";
  const std::string bytes = encodeBridgeEvent(event).value();
  EXPECT_NE(bytes.find(R"("projectKey":"/Users/dev/\"quoted\"/dir\\x")"), std::string::npos);
  EXPECT_EQ(bytes.back(), '}');
}

TEST(SessionPointerRecord, Encoding) {
  // The count is written even when zero; the optional fields are left out when unset.
  EXPECT_EQ(encodeSessionPointer(SessionPointer{}).value(), R"({"waitSequence":0})");
  SessionPointer pointer;
  pointer.roundID = "turn-3";
  pointer.lastTimestamp = "2025-03-14T09:26:53.589Z";
  pointer.lastEvent = "started";
  pointer.waitSequence = 2;
  EXPECT_EQ(
      encodeSessionPointer(pointer).value(),
      R"({"lastEvent":"started","lastTimestamp":"2025-03-14T09:26:53.589Z","roundID":"turn-3","waitSequence":2})");
  pointer.waitingTool = "Bash";
  const std::string withTool = encodeSessionPointer(pointer).value();
  // Keys are in byte order, where upper case precedes lower: "waitS" comes before "waiti".
  EXPECT_TRUE(withTool.ends_with(R"("waitSequence":2,"waitingTool":"Bash"})")) << withTool;
  EXPECT_EQ(decodeSessionPointer(withTool).value(), pointer);
}

TEST(SessionPointerRecord, Decoding) {
  struct Case {
    std::string text;
    bool decodes;
  };
  // Only waitSequence is required, as an integer that fits in signed 64 bits: 9223372036854775807
  // is the largest, and one more is refused. A text field may be null but not another type, and
  // unknown keys are ignored. The last case is 18 bytes of valid JSON, a NUL and 7 more bytes, so
  // a decoder that stopped at the NUL would wrongly accept it.
  const Case cases[] = {
      {R"({"roundID":null,"waitSequence":3})", true},
      {R"({"waitSequence":3,"extra":{"deep":[1,2]}})", true},
      {R"({"waitSequence":-5})", true},
      {R"({"waitSequence":9223372036854775807})", true},
      {R"({})", false},
      {R"({"waitSequence":"3"})", false},
      {R"({"waitSequence":9223372036854775808})", false},
      {R"({"waitSequence":1e30})", false},
      {R"({"waitSequence":3.5})", false},
      {R"({"waitSequence":null})", false},
      {R"({"waitSequence":1,"lastEvent":7})", false},
      {R"({"waitSequence":1,"waitingTool":false})", false},
      {R"([{"waitSequence":1}])", false},
      {R"("text")", false},
      {R"({"waitSequence":1)", false},
      {"", false},
      {std::string("{\"waitSequence\":1}\0garbage", 26), false},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeSessionPointer(c.text).ok(), c.decodes) << c.text;

  const SessionPointer decoded = decodeSessionPointer(R"({"roundID":null,"waitSequence":3,"extra":1})").value();
  EXPECT_EQ(decoded.roundID, std::nullopt);
  EXPECT_EQ(decoded.waitSequence, 3);
}

TEST(JsonQuoted, EscapesWhatJsonRequiresOnly) {
  EXPECT_EQ(jsonQuoted(R"(a"b\c/d)").value(), R"("a\"b\\c/d")");
  EXPECT_EQ(jsonQuoted("é ✓").value(), "\"é ✓\"");
  EXPECT_EQ(jsonQuoted("").value(), "\"\"");
  const std::string control = jsonQuoted("a\nb\x01").value();
  // Parsed back, not compared as text, so either valid escape for a control character passes.
  EXPECT_EQ(nlohmann::json::parse(control).get<std::string>(), "a\nb\x01");
  EXPECT_EQ(control.find('\n'), std::string::npos);
  EXPECT_FALSE(jsonQuoted("\xff").ok()) << "a text that is not UTF-8 cannot be encoded";
}

TEST(TextMap, CompactSorted) { EXPECT_EQ(encodeTextMap({{"b", "2"}, {"a", "/1"}}).value(), R"({"a":"/1","b":"2"})"); }

}  // namespace
}  // namespace tolvane
