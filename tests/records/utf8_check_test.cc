#include "records/utf8_check.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>

namespace tolvane {
namespace {

// The reading of UTF-8 one code point at a time through utf8proc, as the
// payload reader made it before the bulk check: the answers must agree.
bool readsAsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto remaining = static_cast<utf8proc_ssize_t>(text.size());
  while (remaining > 0) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(p, remaining, &codePoint);
    if (used <= 0 || codePoint < 0) return false;
    p += used;
    remaining -= used;
  }
  return true;
}

// `bytes` inside ASCII text at `offset`, so that sequences also straddle
// the validator's 64-byte blocks.
std::string placed(const std::string& bytes, std::size_t offset) {
  std::string text(128, 'a');
  text.replace(offset, bytes.size(), bytes);
  return text;
}

TEST(Utf8Check, AgreesWithReadingCodePointByCodePoint) {
  int disagreements = 0;
  const auto check = [&](const std::string& bytes, std::size_t offset) {
    const std::string text = placed(bytes, offset);
    if (isWellFormedUtf8(text) != readsAsUtf8(text) && ++disagreements <= 10) {
      ADD_FAILURE() << "disagree on bytes at " << offset << ": " << ::testing::PrintToString(bytes);
    }
  };
  std::string bytes;
  // Every sequence of one and two bytes, at the start and across a block.
  for (int a = 0; a < 256; ++a) {
    for (const std::size_t offset : {0, 63}) check(std::string(1, static_cast<char>(a)), offset);
    for (int b = 0; b < 256; ++b) {
      bytes = {static_cast<char>(a), static_cast<char>(b)};
      for (const std::size_t offset : {0, 63}) check(bytes, offset);
    }
  }
  // Every three-byte sequence from a lead byte up, across a block.
  for (int a = 0xC0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c = 0; c < 256; ++c) {
        bytes = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        check(bytes, 62);
      }
    }
  }
  // Four-byte sequences at the edges of every range that matters: the
  // lowest and highest continuation bytes, U+10FFFF and beyond, F5 to FF.
  const int edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int a = 0xF0; a < 256; ++a) {
    for (const int b : edges) {
      for (const int c : edges) {
        for (const int d : edges) {
          bytes = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
          for (const std::size_t offset : {0, 61, 124}) check(bytes, offset);
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(Utf8Check, WellKnownCases) {
  struct Case {
    const char* what;
    std::string text;
    bool wellFormed;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"Chinese text", "这是一个测试，包含标点。", true},
      {"the largest code point", "\xF4\x8F\xBF\xBF", true},
      {"a noncharacter", "\xEF\xBF\xBF", true},
      {"an overlong slash", "\xC0\xAF", false},
      {"an overlong three-byte form", "\xE0\x80\xAF", false},
      {"a surrogate encoded in UTF-8", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"a byte F5", "\xF5\x80\x80\x80", false},
      {"a byte FF", "\xFF", false},
      {"a sequence cut short at the end", std::string(100, 'x') + "\xE4\xB8", false},
      {"a lone continuation byte", "\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isWellFormedUtf8(c.text), c.wellFormed) << c.what;
}

}  // namespace
}  // namespace tolvane
