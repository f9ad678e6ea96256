#include "hook/payload.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tolvane {
namespace {

// Each key's text names that key again, every text is another, and no
// other spelling names one: the reader keeps a member only by its exact key.
TEST(PayloadKeys, EachTextNamesItsKeyExactly) {
  std::set<std::string_view> texts;
  for (std::size_t i = 0; i < kPayloadKeyCount; ++i) {
    const auto key = static_cast<PayloadKey>(i);
    const std::string_view text = payloadKeyText(key);
    EXPECT_TRUE(texts.insert(text).second) << text << " twice";
    EXPECT_EQ(payloadKeyNamed(text), key) << text;
  }
  EXPECT_EQ(payloadKeyText(PayloadKey::sessionId), "session_id");
  EXPECT_EQ(payloadKeyText(PayloadKey::attemptNumber), "attempt_number");
  for (const char* other : {"Session_id", "session_id ", "sessionId", "session-id", "", "session_i", "prompt"}) {
    EXPECT_EQ(payloadKeyNamed(other), std::nullopt) << other;
  }
}

// string() and isTrue() answer only for their own JSON type; a later
// duplicate key replaces the earlier member.
TEST(Payload, EachReadingAnswersOnlyForItsType) {
  struct Case {
    PayloadValue value;
    std::optional<std::string> text;
    bool isTrue;
  };
  const Case cases[] = {
      {{PayloadType::string, false, "abc"}, "abc", false},
      {{PayloadType::string, false, ""}, "", false},
      {{PayloadType::boolean, true, ""}, std::nullopt, true},
      {{PayloadType::boolean, false, ""}, std::nullopt, false},
      {{PayloadType::number, false, "1"}, std::nullopt, false},
      {{PayloadType::null, false, ""}, std::nullopt, false},
      {{PayloadType::array, false, ""}, std::nullopt, false},
      {{PayloadType::object, false, ""}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(payloadTypeName(c.value.type));
    Payload payload;
    EXPECT_FALSE(payload.has(PayloadKey::status));
    payload.reset(PayloadKey::status) = {PayloadType::string, false, "earlier"};
    payload.reset(PayloadKey::status) = c.value;
    ASSERT_TRUE(payload.has(PayloadKey::status));
    EXPECT_EQ(*payload.find(PayloadKey::status), c.value);
    EXPECT_EQ(payload.string(PayloadKey::status), c.text);
    EXPECT_EQ(payload.isTrue(PayloadKey::status), c.isTrue);
    EXPECT_FALSE(payload.has(PayloadKey::aborted)) << "one key's member is no other's";
    EXPECT_EQ(payload.string(PayloadKey::aborted), std::nullopt);
    EXPECT_FALSE(payload.isTrue(PayloadKey::aborted));
  }
}

}  // namespace
}  // namespace tolvane
