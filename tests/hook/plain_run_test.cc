#include "hook/plain_run.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// Byte by byte, as the grammar says it.
bool endsARun(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

std::size_t referenceEnd(const std::vector<unsigned char>& bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && !endsARun(bytes[i])) ++i;
  return i;
}

std::size_t plainRun(const std::vector<unsigned char>& bytes) {
  const unsigned char* begin = bytes.data();
  return static_cast<std::size_t>(plainRunEnd(begin, begin + bytes.size()) - begin);
}

std::size_t plainRunByWords(const std::vector<unsigned char>& bytes) {
  const unsigned char* begin = bytes.data();
  return static_cast<std::size_t>(plainRunEndByWords(begin, begin + bytes.size()) - begin);
}

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PlainRun, Cases) {
  const std::string filler(40, 'p');
  const struct {
    std::string text;
    std::size_t end;
  } cases[] = {
      {"", 0},
      {filler, 40},
      {"\"" + filler, 0},
      {filler.substr(0, 17) + "\\n" + filler, 17},
      {filler.substr(0, 23) + '\n' + filler, 23},
      {filler.substr(0, 31) + std::string(1, '\0') + filler, 31},
      // DEL, and the bytes of UTF-8 ("请", U+FFFF), are plain.
      {filler.substr(0, 20) + "\x7f\xe8\xaf\xb7\xef\xbf\xbf" + "\"", 27},
      // The byte after a quotation mark, backslash or control byte that the
      // subtraction's borrow can mark ('"' + 1, '\\' + 1, ' '): the first
      // hit is the one before it, and the one after it ends nothing.
      {filler.substr(0, 19) + "\"#" + filler, 19},
      {filler.substr(0, 19) + "#\"" + filler, 20},
      {filler.substr(0, 19) + "]\\" + filler, 20},
      {filler.substr(0, 19) + " \x1f" + filler, 20},
      {filler.substr(0, 19) + "\x1f " + filler, 19},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(plainRun(bytesOf(row.text)), row.end) << row.text;
    EXPECT_EQ(plainRunByWords(bytesOf(row.text)), row.end) << row.text;
  }
}

// Every byte value at every position of every length up to five words past
// the byte-by-byte start: within a word, at its edges and in the tail.
TEST(PlainRun, EveryByteValueAtEveryPositionAgreesWithTheReference) {
  for (std::size_t length = 0; length <= 56; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int value = 0; value < 256; ++value) {
        std::vector<unsigned char> bytes(length, 'p');
        bytes[at] = static_cast<unsigned char>(value);
        const std::size_t expected = referenceEnd(bytes);
        ASSERT_EQ(plainRun(bytes), expected) << "length " << length << ", byte " << value << " at " << at;
        ASSERT_EQ(plainRunByWords(bytes), expected) << "length " << length << ", byte " << value << " at " << at;
      }
    }
  }
}

// Every pair of byte values side by side, at every place in two words: a
// hit lends the subtraction's borrow to its neighbour in significance.
TEST(PlainRun, EveryPairOfNeighboursAgreesWithTheReference) {
  std::vector<unsigned char> bytes(16, 'p');
  for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        bytes[at] = static_cast<unsigned char>(first);
        bytes[at + 1] = static_cast<unsigned char>(second);
        ASSERT_EQ(plainRunByWords(bytes), referenceEnd(bytes)) << first << ", " << second << " at " << at;
      }
    }
    bytes[at] = 'p';
    bytes[at + 1] = 'p';
  }
}

// The words themselves, built by arithmetic and not loaded from memory:
// what every machine computes once it has the word low order first.
TEST(PlainRun, TheFirstNotPlainByteOfAWordOnAnyByteOrder) {
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(loadLowOrderFirst(bytes), 0x0807060504030201ULL);
  for (int at = 0; at < 7; ++at) {
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        std::uint64_t word = 0;
        int expected = 8;
        for (int i = 7; i >= 0; --i) {
          const int value = i == at ? first : i == at + 1 ? second : 'p';
          word = word << 8 | static_cast<std::uint64_t>(value);
          if (endsARun(static_cast<unsigned char>(value))) expected = i;
        }
        const std::uint64_t marks = notPlainMarks(word);
        ASSERT_EQ(marks == 0 ? 8 : std::countr_zero(marks) / 8, expected) << first << ", " << second << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace tolvane
