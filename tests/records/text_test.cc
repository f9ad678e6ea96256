#include "records/text.h"

#include <gtest/gtest.h>

#include <array>

namespace tolvane {
namespace {

// Payload values of other JSON types never reach boundedString as text
// (tests/hook/payload_test.cc); here: absent, empty and present.
TEST(BoundedString, OnlyNonEmptyTextsQualify) {
  EXPECT_EQ(boundedString(std::optional<std::string>("ok"), 36), "ok");
  EXPECT_EQ(boundedString(std::optional<std::string>(""), 36), std::nullopt);
  // An empty text and an absent one give the same answer, so callers cannot tell them apart.
  EXPECT_EQ(boundedString(std::optional<std::string>(), 36), std::nullopt);
}

TEST(BoundedString, LimitCountsUtf8Bytes) {
  struct Case {
    std::string text;
    bool accepted;
  };
  std::string twoByte18, twoByte19;
  // Eighteen two-byte letters make exactly 36 bytes, the limit; a nineteenth makes 38. Counted as
  // characters, both would pass.
  for (int i = 0; i < 18; ++i) twoByte18 += "é";
  twoByte19 = twoByte18 + "é";
  const std::array<Case, 4> cases = {{
      {std::string(36, 'a'), true},
      {std::string(37, 'a'), false},
      {twoByte18, true},
      {twoByte19, false},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(boundedString(std::optional<std::string>(c.text), 36).has_value(), c.accepted) << c.text;
  }
}

TEST(BoundedString, InvisibleCharactersAreRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"tab", "a\tb", false},
      {"line feed", "a\nb", false},
      {"carriage return", "a\rb", false},
      {"delete",
       "a\x7f"
       "b",
       false},
      {"C1 control U+0085",
       "a\xc2\x85"
       "b",
       false},
      {"zero width space", "a\u200bb", false},
      {"zero width joiner emoji", "\U0001F469\u200D\U0001F4BB", false},
      {"right-to-left override", "a\u202eb", false},
      {"byte order mark", "\ufeffab", false},
      {"soft hyphen", "a\u00adb", false},
      {"word joiner", "a\u2060b", false},
      // Neither control nor format characters: a line printed for a person
      // shows them escaped (quotedForLine), a bounded text takes them.
      {"line separator", "a\u2028b", true},
      {"paragraph separator", "a\u2029b", true},
      {"ideographic space", "a\u3000b", true},
      {"hangul filler", "launchers\u3164", true},
      {"no-break space", "a\u00a0b", true},
      {"accented letter", "caf\u00e9", true},
      {"emoji", "\U0001F600", true},
      {"leading and trailing spaces", "  a  ", true},
      {"ill-formed UTF-8",
       "a\xff"
       "b",
       false},
      {"encoded surrogate",
       "a\xed\xa0\x80"
       "b",
       false},
      {"overlong slash",
       "a\xc0\xaf"
       "b",
       false},
  };
  for (const Case& c : cases) {
    const auto result = boundedString(std::optional<std::string>(c.text), 4096);
    EXPECT_EQ(result.has_value(), c.accepted) << c.name;
    if (c.accepted && result) {
      EXPECT_EQ(*result, c.text) << c.name;  // returned unchanged, spaces included
    }
  }
  EXPECT_FALSE(containsControlCharacter(""));
}

TEST(IsOneOf, IsExactAndCaseSensitive) {
  constexpr std::array<std::string_view, 2> tools = {"codex", "claude-code"};
  EXPECT_TRUE(isOneOf("codex", tools));
  EXPECT_FALSE(isOneOf("Codex", tools));
  EXPECT_FALSE(isOneOf("codex ", tools));
  // An empty list matches nothing.
  EXPECT_FALSE(isOneOf("codex", std::span<const std::string_view>()));
}

TEST(CaseFoldedName, NamesACaseInsensitiveDiskTakesForOne) {
  // The program's own names are their folded forms, which the refusal of
  // look-alike events directories relies on.
  for (const char* name : {"bridge-state", "launchers"}) EXPECT_EQ(caseFoldedName(name), name);
  EXPECT_EQ(caseFoldedName("LAUNCHERS"), "launchers");
  EXPECT_EQ(caseFoldedName("Bridge-State"), "bridge-state");
  // Composed and decomposed forms are one name; an accent is not dropped.
  EXPECT_EQ(caseFoldedName("\xc3\x89t\xc3\xa9"), caseFoldedName("e\xcc\x81te\xcc\x81"));
  // Folding joins case and composition only, so a name that differs by an accent stays a different
  // name.
  EXPECT_NE(caseFoldedName("bridge-stat\xc3\xa9"), "bridge-state");
  // Text that is not UTF-8 has no folded name, so callers must handle an empty result.
  EXPECT_EQ(caseFoldedName("bad\xff"), std::nullopt);
}

}  // namespace
}  // namespace tolvane
