#include "hook/payload.h"

#include <utf8proc.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "records/utf8_check.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, kPayloadKeyCount> kKeyTexts = {
    "session_id", "hook_event_name", "agent_id",  "notification_type", "status", "aborted",     "interrupted",
    "error",      "turn_id",         "prompt_id", "tool_name",         "cwd",    "tool_use_id", "attempt_number",
};
static_assert(!kKeyTexts.back().empty(), "a text for every key");

// The index of a kept key, or -1 for every other key.
int keptIndex(std::string_view text) {
  for (std::size_t i = 0; i < kKeyTexts.size(); ++i) {
    if (kKeyTexts[i] == text) return static_cast<int>(i);
  }
  return -1;
}

bool isPlain(unsigned char c) { return c != '"' && c != '\\' && c >= 0x20; }

// The index of the first byte, in memory order, whose high bit is set in a
// word loaded with memcpy.
int firstMarkedByte(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(marks) / 8;
  return std::countl_zero(marks) / 8;
}

// The end of the run of plain bytes that starts at `p` inside a string:
// the first quotation mark, backslash or control byte, or `end`. Most
// strings of a payload are short keys and words, taken byte by byte; the
// long ones (prompts, file contents, never kept) eight bytes at a time.
[[gnu::hot]] const unsigned char* plainRunEnd(const unsigned char* p, const unsigned char* end) {
  constexpr std::ptrdiff_t kShort = 16;
  for (const unsigned char* stop = end - p > kShort ? p + kShort : end; p < stop; ++p) {
    if (!isPlain(*p)) return p;
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  // The high bit of each byte of `word` below `limit` (at most 0x80) is set,
  // and exactly so up to the first such byte: enough to find that one.
  const auto below = [](std::uint64_t word, std::uint64_t limit) { return (word - kOnes * limit) & ~word & kHighBits; };
  while (end - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t hits = below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1) | below(word, 0x20);
    if (hits != 0) return p + firstMarkedByte(hits);
    p += 8;
  }
  while (p < end && isPlain(*p)) ++p;
  return p;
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
  // Every byte above the space is no whitespace: one test in the common case.
  void skipWhitespace() {
    while (p_ < end_ && *p_ <= ' ' && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool scanString(std::string* decoded);
  // The same, for a string that is not kept: checked, not decoded.
  bool skipString() {
    ++p_;
    for (;;) {
      p_ = plainRunEnd(p_, end_);
      if (p_ == end_ || *p_ < 0x20) return false;
      if (*p_++ == '"') return true;
      if (!scanEscape(nullptr)) return false;
    }
  }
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
[[gnu::hot]] bool Scanner::scanString(std::string* decoded) {
  ++p_;
  for (;;) {
    const unsigned char* start = p_;
    p_ = plainRunEnd(p_, end_);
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
  if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (p_[i] != static_cast<unsigned char>(word[i])) return false;
  }
  p_ += word.size();
  return true;
}

// The grammar as a state machine whose states are labels: every transition
// is a direct jump, which keeps the branch predictor on the data rather
// than on a dispatch (a payload can hold hundreds of thousands of tokens).
[[gnu::hot]] bool Scanner::scan(Payload& payload, bool& isObject) {
  // The text must be UTF-8 as a whole: outside strings only ASCII is valid
  // anyway, so one pass over everything settles it, and the grammar below
  // takes every byte from 0x80 up as one more plain byte of a string (no
  // byte of a multi-byte sequence is a quotation mark, a backslash or a
  // control byte).
  if (!isWellFormedUtf8(std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_)))) {
    return false;
  }
  // A leading byte-order mark is skipped, as the records' reader does.
  if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;

  // The open containers, innermost last: '}' for an object, ']' for an
  // array, the byte that closes it. A valid text of n bytes nests at most
  // n / 2 deep (each container takes two bytes): one that opens more is
  // refused when it tries.
  // Payloads nest a few levels deep: a small stack on the stack, moved to
  // the heap only when a text nests deeper.
  constexpr std::size_t kShallow = 64;
  unsigned char shallow[kShallow];
  const std::size_t most = static_cast<std::size_t>(end_ - p_) / 2 + 1;
  std::unique_ptr<unsigned char[]> deep;
  unsigned char* stack = shallow;
  std::size_t room = kShallow;
  std::size_t depth = 0;
  const auto push = [&](unsigned char closing) {
    if (depth == most) return false;
    if (depth == room) {
      deep.reset(new unsigned char[most]);
      std::memcpy(deep.get(), shallow, depth);
      stack = deep.get();
      room = most;
    }
    stack[depth++] = closing;
    return true;
  };
  PayloadValue* kept = nullptr;  // the kept member whose value is read next
  std::string keyText;
  isObject = false;
  const auto at = [this](unsigned char c) { return p_ < end_ && *p_ == c; };

value:
  skipWhitespace();
  if (p_ == end_) return false;
  switch (*p_) {
    case '{':
    case '[': {
      const bool object = *p_ == '{';
      const unsigned char closing = object ? '}' : ']';
      ++p_;
      if (depth == 0) isObject = object;
      if (kept != nullptr) kept->type = object ? PayloadType::object : PayloadType::array;
      kept = nullptr;
      if (!push(closing)) return false;
      skipWhitespace();
      if (at(closing)) {
        ++p_;
        --depth;
        goto afterValue;
      }
      if (object) goto key;
      goto value;
    }
    case '"':
      if (kept == nullptr) {
        if (!skipString()) return false;
        break;
      }
      if (!scanString(&kept->text)) return false;
      kept->type = PayloadType::string;
      break;
    case 't':
    case 'f': {
      const bool truth = *p_ == 't';
      if (!scanWord(truth ? "true" : "false")) return false;
      if (kept != nullptr) {
        kept->type = PayloadType::boolean;
        kept->truth = truth;
      }
      break;
    }
    case 'n':
      if (!scanWord("null")) return false;
      break;  // a reset member is already a null
    default: {
      const unsigned char* start = p_;
      if (!scanNumber()) return false;
      if (kept != nullptr) {
        kept->type = PayloadType::number;
        kept->text.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
      }
      break;
    }
  }
  kept = nullptr;

afterValue:
  skipWhitespace();
  if (depth == 0) return p_ == end_;
  if (p_ == end_) return false;
  if (*p_ == ',') {
    ++p_;
    if (stack[depth - 1] == ']') goto value;
    skipWhitespace();
    goto key;
  }
  if (*p_ != stack[depth - 1]) return false;
  ++p_;
  --depth;
  goto afterValue;

key:
  if (!at('"')) return false;
  // Only the top-level object's own keys decide what is kept.
  if (depth == 1 && isObject) {
    keyText.clear();
    if (!scanString(&keyText)) return false;
    const int index = keptIndex(keyText);
    // A later duplicate key replaces an earlier one, whole.
    if (index >= 0) kept = &payload.reset(static_cast<PayloadKey>(index));
  } else if (!skipString()) {
    return false;
  }
  skipWhitespace();
  if (!at(':')) return false;
  ++p_;
  goto value;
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

PayloadValue& Payload::reset(PayloadKey key) { return members_[static_cast<std::size_t>(key)].emplace(); }

[[gnu::hot]] Result<Payload> readPayload(std::string_view text) {
  Payload payload;
  bool isObject = false;
  if (!Scanner(text).scan(payload, isObject)) return Failure::jsonReader(kJsonSyntaxError);
  if (!isObject) return Failure::bridge(BridgeError::invalidPayload);
  return payload;
}

}  // namespace tolvane
