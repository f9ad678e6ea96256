#include "hook/payload.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tolvane {

namespace {

constexpr std::array<std::string_view, kPayloadKeyCount> kKeyTexts = {
    "session_id", "hook_event_name", "agent_id",  "notification_type", "status", "aborted",     "interrupted",
    "error",      "turn_id",         "prompt_id", "tool_name",         "cwd",    "tool_use_id",
};

// The index of a kept key, or -1 for every other key.
int keptIndex(std::string_view text) {
  for (std::size_t i = 0; i < kKeyTexts.size(); ++i) {
    if (kKeyTexts[i] == text) return static_cast<int>(i);
  }
  return -1;
}

// The text must be UTF-8 as a whole: outside strings only ASCII is valid
// anyway, so one pass over everything settles it for the grammar below.
// utf8proc decides each multi-byte sequence; runs of ASCII are skipped
// eight bytes at a time.
bool isUtf8(const unsigned char* p, const unsigned char* end) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (p < end) {
    while (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      if ((word & kHighBits) != 0) break;
      p += 8;
    }
    while (p < end && *p < 0x80) ++p;
    if (p == end) return true;
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(p, end - p, &codePoint);
    if (used <= 0 || codePoint < 0) return false;
    p += used;
  }
  return true;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The grammar, driven by an explicit stack of open containers so that no
// depth of nesting can exhaust the call stack.
class Scanner {
 public:
  Scanner(std::string_view text) : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  // True when the whole text is one JSON value; `payload` then holds the
  // kept members and `isObject` tells whether the value is an object.
  bool scan(Payload& payload, bool& isObject);

 private:
  enum class Expect { value, firstKey, key, afterValue };

  void skipWhitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool scanString(std::string* decoded);
  bool scanEscape(std::string* decoded);
  bool scanHex4(unsigned& value);
  bool scanNumber();
  bool scanWord(std::string_view word);

  const unsigned char* p_;
  const unsigned char* end_;
};

bool Scanner::scanHex4(unsigned& value) {
  if (end_ - p_ < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexValue(p_[i]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  p_ += 4;
  return true;
}

// At the character after a backslash.
bool Scanner::scanEscape(std::string* decoded) {
  if (p_ == end_) return false;
  const unsigned char c = *p_++;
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
      if (!scanHex4(unit)) return false;
      utf8proc_int32_t codePoint = static_cast<utf8proc_int32_t>(unit);
      // A high surrogate followed by an escaped low one is one character;
      // any other surrogate stands alone, which the grammar allows.
      if (unit >= 0xD800 && unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        const unsigned char* mark = p_;
        p_ += 2;
        unsigned low = 0;
        if (scanHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
          codePoint = static_cast<utf8proc_int32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
          p_ = mark;  // scanned again as an escape of its own
        }
      }
      if (decoded != nullptr) {
        // utf8proc encodes a lone surrogate as its three bytes, which are
        // not UTF-8: the decoded text is then refused wherever it is used.
        utf8proc_uint8_t bytes[4];
        const utf8proc_ssize_t length = utf8proc_encode_char(codePoint, bytes);
        decoded->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
      }
      return true;
    }
    default:
      return false;
  }
  if (decoded != nullptr) decoded->push_back(plain);
  return true;
}

// At the opening quotation mark; leaves the position after the closing one.
bool Scanner::scanString(std::string* decoded) {
  ++p_;
  for (;;) {
    const unsigned char* start = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && *p_ >= 0x20) ++p_;
    if (decoded != nullptr) decoded->append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    if (p_ == end_ || *p_ < 0x20) return false;  // unterminated, or a raw control character
    if (*p_ == '"') {
      ++p_;
      return true;
    }
    ++p_;
    if (!scanEscape(decoded)) return false;
  }
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, of any length:
// what follows is checked by the caller.
bool Scanner::scanNumber() {
  if (p_ < end_ && *p_ == '-') ++p_;
  if (p_ == end_ || !isDigit(*p_)) return false;
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ < end_ && isDigit(*p_)) ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    while (p_ < end_ && isDigit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    while (p_ < end_ && isDigit(*p_)) ++p_;
  }
  return true;
}

bool Scanner::scanWord(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
    return false;
  }
  p_ += word.size();
  return true;
}

bool Scanner::scan(Payload& payload, bool& isObject) {
  if (!isUtf8(p_, end_)) return false;
  // A leading byte-order mark is skipped, as the records' reader does.
  if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;

  std::vector<bool> stack;  // true for an object, false for an array
  int kept = -1;            // a kept member's index while its value is read
  std::string keyText;
  Expect expect = Expect::value;
  isObject = false;
  for (;;) {
    skipWhitespace();
    switch (expect) {
      case Expect::value: {
        if (p_ == end_) return false;
        PayloadValue value;
        switch (*p_) {
          case '{':
          case '[': {
            const bool object = *p_ == '{';
            ++p_;
            if (stack.empty()) isObject = object;
            value.type = object ? PayloadType::object : PayloadType::array;
            if (kept >= 0) payload.set(static_cast<PayloadKey>(kept), std::move(value));
            kept = -1;
            stack.push_back(object);
            expect = object ? Expect::firstKey : Expect::value;
            if (!object) {
              skipWhitespace();
              if (p_ < end_ && *p_ == ']') {
                ++p_;
                stack.pop_back();
                expect = Expect::afterValue;
              }
            }
            continue;
          }
          case '"':
            value.type = PayloadType::string;
            if (!scanString(kept >= 0 ? &value.text : nullptr)) return false;
            break;
          case 't':
          case 'f':
            value.type = PayloadType::boolean;
            value.truth = *p_ == 't';
            if (!scanWord(value.truth ? "true" : "false")) return false;
            break;
          case 'n':
            if (!scanWord("null")) return false;
            break;
          default:
            value.type = PayloadType::number;
            if (!scanNumber()) return false;
            break;
        }
        if (kept >= 0) payload.set(static_cast<PayloadKey>(kept), std::move(value));
        kept = -1;
        expect = Expect::afterValue;
        continue;
      }
      case Expect::firstKey:
        if (p_ < end_ && *p_ == '}') {
          ++p_;
          stack.pop_back();
          expect = Expect::afterValue;
          continue;
        }
        [[fallthrough]];
      case Expect::key: {
        if (p_ == end_ || *p_ != '"') return false;
        // Only the top-level object's own keys decide what is kept.
        const bool topLevel = stack.size() == 1 && isObject;
        keyText.clear();
        if (!scanString(topLevel ? &keyText : nullptr)) return false;
        if (topLevel) kept = keptIndex(keyText);
        skipWhitespace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        expect = Expect::value;
        continue;
      }
      case Expect::afterValue:
        if (stack.empty()) return p_ == end_;
        if (p_ == end_) return false;
        if (*p_ == ',') {
          ++p_;
          expect = stack.back() ? Expect::key : Expect::value;
          continue;
        }
        const unsigned char closing = stack.back() ? '}' : ']';
        if (*p_ != closing) return false;
        ++p_;
        stack.pop_back();
        continue;
    }
  }
}

}  // namespace

std::string_view payloadKeyText(PayloadKey key) { return kKeyTexts[static_cast<std::size_t>(key)]; }

const PayloadValue* Payload::find(PayloadKey key) const {
  const auto& member = members_[static_cast<std::size_t>(key)];
  return member ? &*member : nullptr;
}

std::optional<std::string> Payload::string(PayloadKey key) const {
  const PayloadValue* value = find(key);
  if (value == nullptr || value->type != PayloadType::string) return std::nullopt;
  return value->text;
}

bool Payload::isTrue(PayloadKey key) const {
  const PayloadValue* value = find(key);
  return value != nullptr && value->type == PayloadType::boolean && value->truth;
}

void Payload::set(PayloadKey key, PayloadValue value) { members_[static_cast<std::size_t>(key)] = std::move(value); }

Result<Payload> readPayload(std::string_view text) {
  Payload payload;
  bool isObject = false;
  if (!Scanner(text).scan(payload, isObject)) return Failure::jsonReader(kPayloadSyntaxError);
  if (!isObject) return Failure::bridge(BridgeError::invalidPayload);
  return payload;
}

}  // namespace tolvane
