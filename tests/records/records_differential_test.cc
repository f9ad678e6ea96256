// The records' encoding and the state's decoding held to the JSON library's
// document form, byte for byte and failure for failure: the encoders write
// the compact sorted form themselves and the decoder reads the state with
// simdjson's On Demand parser, and both must say exactly what the document
// would (nlohmann's std::map object and its dump(); its parse()).
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "records/records.h"

namespace tolvane {
namespace {

using nlohmann::json;

// A dump that throws becomes a Failure carrying the library's exception id, so a refusal can be
// compared with an encoder's just as a text can. With its default settings dump() throws on a
// string that is not well-formed UTF-8, which is how the broken pieces below show up here.
Result<std::string> referenceDump(const json& value) {
  try {
    return value.dump();
  } catch (const json::exception& error) {
    return Failure::jsonWriter(error.id);
  }
}

// An absent value leaves its key out altogether instead of writing null; a present but empty text
// is still written, as "".
void put(json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// The order of these assignments has no effect on the text, since the object sorts its keys:
// version is set first and comes out last, and event stands before eventID.
Result<std::string> referenceEvent(const BridgeEvent& event) {
  json object = json::object();
  object["version"] = event.version;
  object["tool"] = event.tool;
  object["sessionID"] = event.sessionID;
  object["roundID"] = event.roundID;
  object["event"] = event.event;
  object["eventID"] = event.eventID;
  object["timestamp"] = event.timestamp;
  put(object, "projectKey", event.projectKey);
  put(object, "returnURL", event.returnURL);
  put(object, "taskID", event.taskID);
  put(object, "launchID", event.launchID);
  object["source"] = event.source;
  return referenceDump(object);
}

// waitSequence is set without a condition, so a pointer with nothing else in it still gives
// {"waitSequence":0}. The decoding below refuses a state that lacks it.
Result<std::string> referencePointer(const SessionPointer& pointer) {
  json object = json::object();
  put(object, "roundID", pointer.roundID);
  put(object, "lastTimestamp", pointer.lastTimestamp);
  put(object, "lastEvent", pointer.lastEvent);
  put(object, "waitingTool", pointer.waitingTool);
  object["waitSequence"] = pointer.waitSequence;
  return referenceDump(object);
}

// Returns whether the member is acceptable, not whether it was found: an absent or null member is
// fine and leaves out as it was, and only a value of another type, such as 7, returns false.
bool referenceText(const json& object, const char* key, std::optional<std::string>& out) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// Two failures are told apart: 101 for bytes that do not parse as JSON, 302 for a document that
// parses but is no object, lacks a usable waitSequence or has a text member of the wrong type. The
// syntax is judged over the whole input first, so a fault late in the bytes outranks a wrong type
// before it.
Result<SessionPointer> referenceDecode(std::string_view bytes) {
  // The library's parser takes a zero byte for the end of its input, so without this check a
  // complete document followed by a zero byte and anything else would be accepted.
  if (bytes.find('\0') != std::string_view::npos) return Failure::jsonReader(101);
  // The last argument turns exceptions off; a syntax error then gives a discarded value, tested
  // next.
  const json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded()) return Failure::jsonReader(101);
  if (!value.is_object()) return Failure::jsonReader(302);
  SessionPointer pointer;
  const auto sequence = value.find("waitSequence");
  bool complete = sequence != value.end();
  // The unsigned case has to come first, because is_number_integer() is true for unsigned values
  // as well. The library stores a number without a minus sign as unsigned: 9223372036854775807
  // passes the range check, while 9223372036854775808 is refused here instead of wrapping to a
  // negative number.
  if (complete && sequence->is_number_unsigned()) {
    complete = sequence->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
    if (complete) pointer.waitSequence = static_cast<std::int64_t>(sequence->get<std::uint64_t>());
  } else if (complete && sequence->is_number_integer()) {
    // Reached by numbers written with a minus sign, so -0 gives 0 and -9223372036854775808 is
    // still taken.
    pointer.waitSequence = sequence->get<std::int64_t>();
  } else {
    // Besides texts, null and the like, this refuses 1.0 and 1e2, which the library holds as
    // floating point, and integers too large for 64 bits, which it also turns into floating point.
    complete = false;
  }
  complete = complete && referenceText(value, "roundID", pointer.roundID) &&
             referenceText(value, "lastTimestamp", pointer.lastTimestamp) &&
             referenceText(value, "lastEvent", pointer.lastEvent) &&
             referenceText(value, "waitingTool", pointer.waitingTool);
  // Some members may already be filled in by now; returning the failure drops them with the
  // pointer.
  if (!complete) return Failure::jsonReader(302);
  return pointer;
}

// Brings either outcome to one string, so a single ASSERT_EQ compares them and prints both. A
// decoded pointer shows only as "decoded", so its members need a comparison of their own.
template <typename T>
std::string shown(const Result<T>& result) {
  if (!result.ok()) return "failure " + std::to_string(result.failure().error());
  if constexpr (std::is_same_v<T, std::string>) {
    return result.value();
  } else {
    return "decoded";
  }
}

// Pieces texts are made of: the escaped and the bare, every control
// character, non-ASCII of each length, and byte sequences that are not UTF-8
// (a lone continuation byte, an overlong form, a surrogate, beyond U+10FFFF,
// a sequence cut short).
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> list = {"a",
                                     "Z",
                                     "0",
                                     " ",
                                     "/",
                                     "\"",
                                     "\\",
                                     "\x7f",
                                     "é",
                                     "€",
                                     "😀",
                                     "请",
                                     "\u2028",
                                     "\x80",
                                     "\xc0\xaf",
                                     "\xed\xa0\x80",
                                     "\xf4\x90\x80\x80",
                                     "\xe2\x82",
                                     "\xff",
                                     "codex://threads/",
                                     "turn-1",
                                     "2027-01-05T05:44:00.041Z"};
    // Built by count and character, because the one for zero would be an empty string if made from
    // a C string.
    for (int c = 0; c < 0x20; ++c) list.emplace_back(1, static_cast<char>(c));
    return list;
  }();
  return all;
}

// Draws the random input for the tests. Each test passes a fixed seed and mt19937's sequence is
// set by the standard, so the round number in a failure message leads back to the same input.
// Adding, removing or reordering draws changes the rounds that follow.
class Cases {
 public:
  explicit Cases(unsigned seed) : random_(seed) {}

  // Joins up to five pieces. With valid set, broken pieces are skipped, which makes the text
  // shorter, and the rest stay well-formed in any order. Without it the text may still be
  // well-formed: no broken piece may be drawn, or the cut \xe2\x82 may be followed by \x80 and
  // complete a character.
  std::string text(bool valid) {
    const auto& all = pieces();
    std::string out;
    const int count = static_cast<int>(random_() % 6);
    for (int i = 0; i < count; ++i) {
      const std::string& piece = all[random_() % all.size()];
      const auto first = static_cast<unsigned char>(piece[0]);
      // This knows the pieces by first byte and length and is no general UTF-8 check: \xe2 with
      // two bytes is the cut sequence, while the euro sign starts with the same byte and has
      // three. A new broken piece must be matched here too, or texts asked to be valid will
      // contain it.
      const bool broken = piece.size() <= 4 &&
                          ((first >= 0x80 && first < 0xc2) || first == 0xed || (first == 0xf4 && piece.size() == 4) ||
                           first == 0xff || (first == 0xe2 && piece.size() == 2));
      if (valid && broken) continue;
      out += piece;
    }
    return out;
  }
  // Absent about one time in three; a present value can also be empty, which must be kept apart
  // from absent.
  std::optional<std::string> maybe(bool valid) {
    if (random_() % 3 == 0) return std::nullopt;
    return text(valid);
  }
  // True about once in the given number of draws, which must not be zero.
  bool chance(unsigned in) { return random_() % in == 0; }
  std::int64_t integer() {
    static const std::int64_t edges[] = {0, 1, -1, 42, INT64_MAX, INT64_MIN, 1000000007};
    return edges[random_() % std::size(edges)];
  }
  // Gives 0 to size - 1, so size must not be zero.
  std::size_t index(std::size_t size) { return random_() % size; }

 private:
  std::mt19937 random_;
};

TEST(RecordsDifferential, EventsEncodeAsTheDocumentDoes) {
  Cases cases(40);
  for (int round = 0; round < 20000; ++round) {
    // About a quarter of the rounds may draw broken pieces; there the two sides must agree on the
    // failure's number as well.
    const bool valid = !cases.chance(4);
    BridgeEvent event;
    event.version = cases.integer();
    event.tool = cases.text(valid);
    event.sessionID = cases.text(valid);
    event.roundID = cases.text(valid);
    event.event = cases.text(valid);
    event.eventID = cases.text(valid);
    event.timestamp = cases.text(valid);
    event.projectKey = cases.maybe(valid);
    event.returnURL = cases.maybe(valid);
    event.taskID = cases.maybe(valid);
    event.launchID = cases.maybe(valid);
    event.source = cases.text(valid);
    ASSERT_EQ(shown(encodeBridgeEvent(event)), shown(referenceEvent(event))) << "round " << round;
  }
}

TEST(RecordsDifferential, StatesEncodeAndTextsQuoteAsTheDocumentDoes) {
  Cases cases(41);
  for (int round = 0; round < 20000; ++round) {
    const bool valid = !cases.chance(4);
    SessionPointer pointer;
    pointer.roundID = cases.maybe(valid);
    pointer.lastTimestamp = cases.maybe(valid);
    pointer.lastEvent = cases.maybe(valid);
    pointer.waitingTool = cases.maybe(valid);
    pointer.waitSequence = cases.integer();
    ASSERT_EQ(shown(encodeSessionPointer(pointer)), shown(referencePointer(pointer))) << "round " << round;

    const std::string text = cases.text(valid);
    ASSERT_EQ(shown(jsonQuoted(text)), shown(referenceDump(json(text)))) << "round " << round;
    // Keys are quoted like values, so the first one may be broken too. If both keys come out equal
    // the map keeps the first entry, and both sides encode that same map.
    const std::map<std::string, std::string> members = {{cases.text(valid), text}, {cases.text(true), "x"}};
    json object = json::object();
    for (const auto& [key, value] : members) object[key] = value;
    ASSERT_EQ(shown(encodeTextMap(members)), shown(referenceDump(object))) << "round " << round;
  }
  // The maps in the loop hold at least one entry, so the empty one is checked here.
  EXPECT_EQ(encodeTextMap({}).value(), "{}");
}

// Documents near a state: what the bridge writes, edited at random by
// pieces of JSON and of not-JSON.
TEST(RecordsDifferential, StatesDecodeAsTheDocumentDoes) {
  static const std::vector<std::string> edits = {" ",
                                                 "\t",
                                                 "\n",
                                                 "\r",
                                                 "\x0b",
                                                 "\xef\xbb\xbf",
                                                 ",",
                                                 ":",
                                                 "{",
                                                 "}",
                                                 "[",
                                                 "]",
                                                 "\"",
                                                 "\\",
                                                 "null",
                                                 "true",
                                                 "1.0",
                                                 "-0",
                                                 "1e2",
                                                 "01",
                                                 "9223372036854775807",
                                                 "9223372036854775808",
                                                 "-9223372036854775808",
                                                 "-9223372036854775809",
                                                 "18446744073709551616",
                                                 "\"\\u0041\"",
                                                 "\"\\ud83d\\ude00\"",
                                                 "\"\\ud800\"",
                                                 "\"\x01\"",
                                                 "\"\x80\"",
                                                 "\"waitSequence\":1",
                                                 "\"roundID\":null",
                                                 "\"lastEvent\":\"x\"",
                                                 "\"wait\\u0053equence\":2",
                                                 "\"other\":[1,{\"a\":tru}]",
                                                 "\"other\":{}",
                                                 "\"lastTimestamp\":7",
                                                 "\"waitingTool\":\"\\/\"",
                                                 "x",
                                                 std::string(1, '\0')};
  Cases cases(42);
  int decoded = 0;
  for (int round = 0; round < 60000; ++round) {
    SessionPointer pointer;
    pointer.roundID = cases.maybe(true);
    pointer.lastTimestamp = cases.maybe(true);
    pointer.lastEvent = cases.maybe(true);
    pointer.waitingTool = cases.maybe(true);
    pointer.waitSequence = cases.integer();
    // value() relies on the texts above being drawn as valid; a broken one would make the encoding
    // fail.
    std::string document = encodeSessionPointer(pointer).value();
    // Zero to three edits. About a quarter of the rounds, some 15000, keep the document as
    // encoded, which by itself carries the count of decoded states past its lower bound.
    const int changes = static_cast<int>(cases.index(4));
    for (int change = 0; change < changes; ++change) {
      // The one added lets an edit land after the last byte, and keeps the argument above zero
      // when erasing has emptied the document. Erasing there removes nothing, and a count reaching
      // past the end is cut short.
      const std::size_t at = cases.index(document.size() + 1);
      const std::string& edit = edits[cases.index(edits.size())];
      if (cases.chance(3)) {
        document.erase(at, cases.index(6));
      } else if (cases.chance(2)) {
        document.insert(at, edit);
      } else {
        // With the comma in front, a member edit that lands after a complete value becomes a
        // further member, so more documents stay parseable with repeated or unknown keys.
        document.insert(at, "," + edit);
      }
    }
    const Result<SessionPointer> ours = decodeSessionPointer(document);
    const Result<SessionPointer> theirs = referenceDecode(document);
    ASSERT_EQ(shown(ours), shown(theirs)) << "document: " << document;
    if (ours.ok()) {
      // Needed because shown() gives the same word for any two decoded pointers.
      ASSERT_EQ(ours.value(), theirs.value()) << "document: " << document;
      ++decoded;
    }
  }
  // Both kinds of outcome were met, many times each.
  EXPECT_GT(decoded, 10000);
  // Fewer than 50000 decoded out of 60000 means that more than 10000 rounds compared failures.
  EXPECT_LT(decoded, 50000);
}

}  // namespace
}  // namespace tolvane
