#include "hook/json_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tolvane {
namespace {

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Where each token stops, and what was expected there when it is not whole.
TEST(JsonTokens, Numbers) {
  struct Row {
    std::string_view text;
    std::size_t taken;
    const char* expected;
  };
  const Row rows[] = {
      {"0", 1, nullptr},
      {"-0.5e+10,", 8, nullptr},
      {"1E-2]", 4, nullptr},
      {"01", 1, nullptr},  // a number ends at its 0; the grammar refuses the 1
      {"123456789012345678901234567890.25", 33, nullptr},
      {"", 0, kJsonValue},
      {"-", 1, kJsonValue},
      {".5", 0, kJsonValue},
      {"-x", 1, kJsonValue},
      {"1.", 2, kJsonDigit},
      {"1.e5", 2, kJsonDigit},
      {"1e", 2, kJsonDigit},
      {"1e+", 3, kJsonDigit},
  };
  for (const Row& row : rows) {
    const unsigned char* p = bytes(row.text);
    EXPECT_EQ(scanJsonNumber(p, p + row.text.size()), row.expected) << row.text;
    EXPECT_EQ(static_cast<std::size_t>(p - bytes(row.text)), row.taken) << row.text;
  }
}

// From the character after the backslash: what it stands for, decoded.
TEST(JsonTokens, Escapes) {
  struct Row {
    std::string_view text;
    std::size_t taken;
    const char* expected;
    std::string decoded;
  };
  const Row rows[] = {
      {"n", 1, nullptr, "\n"},
      {"\"x", 1, nullptr, "\""},
      {"/", 1, nullptr, "/"},
      {"b", 1, nullptr, "\b"},
      {"u00e9", 5, nullptr, "\xc3\xa9"},
      {"u00E9", 5, nullptr, "\xc3\xa9"},
      // A surrogate pair is one character; a lone surrogate stands alone
      // (its three bytes, not UTF-8), and what follows it is left.
      {"ud83d\\ude00", 11, nullptr, "\xf0\x9f\x98\x80"},
      {"ud83dx", 5, nullptr, "\xed\xa0\xbd"},
      {"ud83d\\u0041", 5, nullptr, "\xed\xa0\xbd"},
      {"ude00", 5, nullptr, "\xed\xb8\x80"},
      {"", 0, kJsonEscape, ""},
      {"x", 0, kJsonEscape, ""},
      {"U0041", 0, kJsonEscape, ""},
      {"u12", 3, kJsonHexDigits, ""},
      {"u12g4", 3, kJsonHexDigits, ""},
  };
  for (const Row& row : rows) {
    std::string decoded;
    const unsigned char* p = bytes(row.text);
    EXPECT_EQ(scanJsonEscape(p, p + row.text.size(), &decoded), row.expected) << row.text;
    EXPECT_EQ(static_cast<std::size_t>(p - bytes(row.text)), row.taken) << row.text;
    EXPECT_EQ(decoded, row.decoded) << row.text;
    // Not decoded, the same bytes are taken.
    const unsigned char* q = bytes(row.text);
    EXPECT_EQ(scanJsonEscape(q, q + row.text.size(), nullptr), row.expected) << row.text;
    EXPECT_EQ(q, p) << row.text;
  }
}

}  // namespace
}  // namespace tolvane
