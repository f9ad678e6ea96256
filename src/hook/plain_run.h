// Where a run of plain bytes inside a JSON string ends: bytes that are no
// quotation mark, no backslash and no control byte (below 0x20), which the
// payload scanner (hook/payload_reader.cc) takes as they are. Its inner loop, all
// inline, so that the scanner's loops keep it in their own code.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tolvane {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a machine of one byte order");

inline bool isPlainStringByte(unsigned char c) { return c != '"' && c != '\\' && c >= 0x20; }

// Eight bytes from `p` as one word, the first in memory the lowest in
// significance, whatever the machine's byte order: the word that
// notPlainMarks reasons about. One load on a little-endian machine.
inline std::uint64_t loadLowOrderFirst(const unsigned char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The high bit of each byte of a low-order-first word set where the byte is
// not plain, and exactly so up to the first such byte: zero when all eight
// are plain, otherwise the lowest mark is the first such byte in memory.
// (Each test `(x - 0x01..01 * limit) & ~x` marks the bytes of x below
// `limit`, but a byte that borrows lends the borrow to the next more
// significant one, which may then be marked too.)
inline std::uint64_t notPlainMarks(std::uint64_t lowOrderFirst) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const auto below = [](std::uint64_t word, std::uint64_t limit) { return (word - kOnes * limit) & ~word & kHighBits; };
  const std::uint64_t word = lowOrderFirst;
  return below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1) | below(word, 0x20);
}

// The first byte in [p, end) that is not plain, or `end`; eight bytes at a
// time, the last few one by one.
inline const unsigned char* plainRunEndByWords(const unsigned char* p, const unsigned char* end) {
  while (end - p >= 8) {
    const std::uint64_t marks = notPlainMarks(loadLowOrderFirst(p));
    if (marks != 0) return p + std::countr_zero(marks) / 8;
    p += 8;
  }
  while (p < end && isPlainStringByte(*p)) ++p;
  return p;
}

// The same. Most strings of a payload are short keys and words, taken byte
// by byte; the long ones (prompts, file contents, never kept) eight bytes
// at a time after their first sixteen.
[[gnu::hot]] inline const unsigned char* plainRunEnd(const unsigned char* p, const unsigned char* end) {
  constexpr std::ptrdiff_t kShort = 16;
  for (const unsigned char* stop = end - p > kShort ? p + kShort : end; p < stop; ++p) {
    if (!isPlainStringByte(*p)) return p;
  }
  return plainRunEndByWords(p, end);
}

}  // namespace tolvane
