// Two tokens of JSON text (RFC 8259) that the payload scanner
// (hook/payload_reader.cc) reads inside its grammar: the escape in a
// string and the number. Each reads from `p`, moves it past what it takes,
// and returns nullptr when the token is whole, or else what was expected
// at `p`, where the text stops being JSON (the explanation of a refused
// payload says it). All inline, so that the scanner's loops keep them in
// their own code.
#pragma once

#include <utf8proc.h>

#include <string>

namespace tolvane {

// What was expected where a token stops.
inline constexpr const char* kJsonValue = "a value";
inline constexpr const char* kJsonEscape = "an escape (\\\", \\\\, /, b, f, n, r, t or u)";
inline constexpr const char* kJsonHexDigits = "four hexadecimal digits";
inline constexpr const char* kJsonDigit = "a digit";

inline bool isJsonDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline int jsonHexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits, as `value`.
inline const char* scanJsonHex4(const unsigned char*& p, const unsigned char* end, unsigned& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = p + i < end ? jsonHexValue(p[i]) : -1;
    if (digit < 0) {
      p += i;
      return kJsonHexDigits;
    }
    value = value * 16 + static_cast<unsigned>(digit);
  }
  p += 4;
  return nullptr;
}

// An escape, from the character after its backslash; the character it
// stands for appended to `decoded` (when there is one) as UTF-8. A high
// surrogate followed by an escaped low one is one character; any other
// surrogate stands alone, which the grammar allows, and is appended as the
// three bytes utf8proc encodes it as, which are not UTF-8: the decoded
// text is then refused wherever it is used.
inline const char* scanJsonEscape(const unsigned char*& p, const unsigned char* end, std::string* decoded) {
  if (p == end) return kJsonEscape;
  const unsigned char c = *p++;
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = static_cast<char>(c);
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u': {
      unsigned unit = 0;
      if (const char* expected = scanJsonHex4(p, end, unit)) return expected;
      utf8proc_int32_t codePoint = static_cast<utf8proc_int32_t>(unit);
      if (unit >= 0xD800 && unit <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
        const unsigned char* mark = p;
        p += 2;
        unsigned low = 0;
        if (scanJsonHex4(p, end, low) == nullptr && low >= 0xDC00 && low <= 0xDFFF) {
          codePoint = static_cast<utf8proc_int32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
          p = mark;  // scanned again as an escape of its own
        }
      }
      if (decoded != nullptr) {
        utf8proc_uint8_t bytes[4];
        const utf8proc_ssize_t length = utf8proc_encode_char(codePoint, bytes);
        decoded->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
      }
      return nullptr;
    }
    default:
      --p;  // at the character that cannot follow the backslash
      return kJsonEscape;
  }
  if (decoded != nullptr) decoded->push_back(plain);
  return nullptr;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, of any length:
// what follows it is the grammar's to check.
inline const char* scanJsonNumber(const unsigned char*& p, const unsigned char* end) {
  if (p < end && *p == '-') ++p;
  if (p == end || !isJsonDigit(*p)) return kJsonValue;
  if (*p == '0') {
    ++p;
  } else {
    while (p < end && isJsonDigit(*p)) ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isJsonDigit(*p)) return kJsonDigit;
    while (p < end && isJsonDigit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isJsonDigit(*p)) return kJsonDigit;
    while (p < end && isJsonDigit(*p)) ++p;
  }
  return nullptr;
}

}  // namespace tolvane
