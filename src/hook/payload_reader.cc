#include "hook/payload_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "hook/json_tokens.h"
#include "hook/plain_run.h"
#include "records/utf8_check.h"

namespace tolvane {

namespace {

// What the reader expected where a text stops being JSON, for the
// explanation of a refused payload (those of the tokens: hook/json_tokens.h).
constexpr const char* kUtf8 = "UTF-8 text";
constexpr const char* kStringCharacter = "the rest of the string (control characters are written escaped)";
constexpr const char* kEnd = "the end of the text";
constexpr const char* kArrayGoesOn = "',' or ']'";
constexpr const char* kObjectGoesOn = "',' or '}'";
constexpr const char* kMemberName = "a member name in quotation marks";
constexpr const char* kColon = "':'";

// The type of the value that starts with `c`.
PayloadType typeStartingWith(unsigned char c) {
  switch (c) {
    case '{':
      return PayloadType::object;
    case '[':
      return PayloadType::array;
    case '"':
      return PayloadType::string;
    case 't':
    case 'f':
      return PayloadType::boolean;
    case 'n':
      return PayloadType::null;
    default:
      return PayloadType::number;
  }
}

// The open containers, innermost last: '}' for an object, ']' for an
// array, the byte that closes it. A valid text of n bytes nests at most
// n / 2 deep (each container takes two bytes): one that opens more is
// refused when it tries. Payloads nest a few levels deep: a small stack on
// the stack, moved to the heap only when a text nests deeper.
class NestingStack {
 public:
  explicit NestingStack(std::size_t textSize) : most_(textSize / 2 + 1) {}
  NestingStack(const NestingStack&) = delete;
  NestingStack& operator=(const NestingStack&) = delete;

  // False when the text cannot hold one container more.
  bool push(unsigned char closing) {
    if (depth_ == most_) return false;
    if (depth_ == room_) {
      deep_.reset(new unsigned char[most_]);
      std::memcpy(deep_.get(), shallow_, depth_);
      stack_ = deep_.get();
      room_ = most_;
    }
    stack_[depth_++] = closing;
    return true;
  }
  void pop() { --depth_; }
  bool empty() const { return depth_ == 0; }
  std::size_t depth() const { return depth_; }
  // The byte that closes the innermost.
  unsigned char closing() const { return stack_[depth_ - 1]; }

 private:
  static constexpr std::size_t kShallow = 64;
  unsigned char shallow_[kShallow];
  std::unique_ptr<unsigned char[]> deep_;
  unsigned char* stack_ = shallow_;
  std::size_t room_ = kShallow;
  std::size_t depth_ = 0;
  std::size_t most_;
};

// The grammar, driven by an explicit stack of open containers so that no
// depth of nesting can exhaust the call stack.
class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())), p_(begin_), end_(p_ + text.size()) {}

  // True when the whole text is one JSON value; `payload` then holds the
  // kept members (if it is an object) and `topType` the value's type. False at the first byte that
  // cannot continue the text: offset() and expected() say where and what.
  bool scan(Payload& payload, PayloadType& topType);

  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  const char* expected() const { return expected_; }
  // The character at the offset; absent at the end of the text.
  std::optional<std::string> found() const {
    if (p_ >= end_) return std::nullopt;
    std::size_t length = 1;
    // The text is UTF-8 by then: a lead byte takes its continuation bytes.
    while (*p_ >= 0xC0 && p_ + length < end_ && length < 4 && (p_[length] & 0xC0) == 0x80) ++length;
    return std::string(reinterpret_cast<const char*>(p_), length);
  }

 private:
  bool fail(const char* expected) {
    expected_ = expected;
    return false;
  }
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
      if (p_ == end_ || *p_ < 0x20) return fail(kStringCharacter);
      if (*p_++ == '"') return true;
      if (!scanEscape(nullptr)) return false;
    }
  }
  // The tokens of hook/json_tokens.h, read through a local copy of the
  // position, which the compiler keeps in a register: the member itself,
  // reached through `this`, is stored and loaded again at every step (1 MiB
  // of small arrays of numbers, callgrind: 22.1 M instructions so, 19.6 M
  // through the copy).
  bool scanEscape(std::string* decoded) {
    const unsigned char* p = p_;
    const char* expected = scanJsonEscape(p, end_, decoded);
    p_ = p;
    return expected == nullptr || fail(expected);
  }
  bool scanNumber() {
    const unsigned char* p = p_;
    const char* expected = scanJsonNumber(p, end_);
    p_ = p;
    return expected == nullptr || fail(expected);
  }
  // One of the words true, false and null, which is also what is expected
  // where it does not match.
  template <std::size_t N>
  bool scanWord(const char (&word)[N]) {
    constexpr std::size_t kSize = N - 1;
    if (static_cast<std::size_t>(end_ - p_) >= kSize && std::equal(word, word + kSize, p_)) {
      p_ += kSize;
      return true;
    }
    // The explanation's offset: the first byte that differs.
    std::size_t i = 0;
    while (i < kSize && p_ + i < end_ && p_[i] == static_cast<unsigned char>(word[i])) ++i;
    p_ += i;
    return fail(word);
  }

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  const char* expected_ = kJsonValue;
};

// At the opening quotation mark; leaves the position after the closing one.
[[gnu::hot]] bool Scanner::scanString(std::string* decoded) {
  ++p_;
  for (;;) {
    const unsigned char* start = p_;
    p_ = plainRunEnd(p_, end_);
    if (decoded != nullptr) decoded->append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    if (p_ == end_ || *p_ < 0x20) return fail(kStringCharacter);  // unterminated, or a raw control character
    if (*p_ == '"') {
      ++p_;
      return true;
    }
    ++p_;
    if (!scanEscape(decoded)) return false;
  }
}

// The grammar as a state machine whose states are labels: every transition
// is a direct jump, which keeps the branch predictor on the data rather
// than on a dispatch (a payload can hold hundreds of thousands of tokens).
[[gnu::hot]] bool Scanner::scan(Payload& payload, PayloadType& topType) {
  // The text must be UTF-8 as a whole: outside strings only ASCII is valid
  // anyway, so one pass over everything settles it, and the grammar below
  // takes every byte from 0x80 up as one more plain byte of a string (no
  // byte of a multi-byte sequence is a quotation mark, a backslash or a
  // control byte).
  if (!isWellFormedUtf8(std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_)))) {
    p_ += firstIllFormedUtf8(std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_)));
    return fail(kUtf8);
  }
  // A leading byte-order mark is skipped, as the records' reader does.
  if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;

  NestingStack open(static_cast<std::size_t>(end_ - p_));
  PayloadValue* kept = nullptr;  // the kept member whose value is read next
  std::string keyText;
  const auto at = [this](unsigned char c) { return p_ < end_ && *p_ == c; };

  skipWhitespace();
  if (p_ < end_) topType = typeStartingWith(*p_);
  // Known before the first byte is scanned: only an object's own keys are kept.
  const bool isObject = topType == PayloadType::object;

value:
  skipWhitespace();
  if (p_ == end_) return fail(kJsonValue);
  switch (*p_) {
    case '{':
    case '[': {
      const bool object = *p_ == '{';
      const unsigned char closing = object ? '}' : ']';
      ++p_;
      if (kept != nullptr) kept->type = object ? PayloadType::object : PayloadType::array;
      kept = nullptr;
      if (!open.push(closing)) return fail(kJsonValue);
      skipWhitespace();
      if (at(closing)) {
        ++p_;
        open.pop();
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
      if (!(truth ? scanWord("true") : scanWord("false"))) return false;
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
  if (open.empty()) return p_ == end_ || fail(kEnd);
  if (p_ == end_) return fail(open.closing() == ']' ? kArrayGoesOn : kObjectGoesOn);
  if (*p_ == ',') {
    ++p_;
    if (open.closing() == ']') goto value;
    skipWhitespace();
    goto key;
  }
  if (*p_ != open.closing()) return fail(open.closing() == ']' ? kArrayGoesOn : kObjectGoesOn);
  ++p_;
  open.pop();
  goto afterValue;

key:
  if (!at('"')) return fail(kMemberName);
  // Only the top-level object's own keys decide what is kept.
  if (open.depth() == 1 && isObject) {
    keyText.clear();
    if (!scanString(&keyText)) return false;
    // A later duplicate key replaces an earlier one, whole.
    if (const std::optional<PayloadKey> key = payloadKeyNamed(keyText)) kept = &payload.reset(*key);
  } else if (!skipString()) {
    return false;
  }
  skipWhitespace();
  if (!at(':')) return fail(kColon);
  ++p_;
  goto value;
}

}  // namespace

[[gnu::hot]] Result<Payload> readPayload(std::string_view text) {
  Payload payload;
  PayloadType topType = PayloadType::null;
  Scanner scanner(text);
  if (!scanner.scan(payload, topType)) {
    return Failure::notJson(scanner.offset(), scanner.expected(), scanner.found());
  }
  if (topType != PayloadType::object) {
    return Failure::of(Reason::payloadNotAnObject).withJsonType(payloadTypeName(topType));
  }
  return payload;
}

}  // namespace tolvane
