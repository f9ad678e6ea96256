// The code points of a UTF-8 text, one at a time: the one loop over UTF-8
// that every reader of code points shares (a bounded text's check, the
// escaping of a line, the offset of the first ill-formed byte).
#pragma once

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace tolvane {

// One code point and the bytes that encode it; where no well-formed
// sequence begins, the one byte there, with the value -1 (the reader then
// escapes it, stops, or refuses the text; the next code point begins at
// the byte after it).
struct CodePoint {
  std::int32_t value;
  std::size_t offset;  // of its first byte in the text
  std::string_view bytes;

  bool wellFormed() const { return value >= 0; }
};

// The code point that begins at `offset` (less than the text's size). An
// ASCII byte is taken without a call into utf8proc, which gives it the
// same value.
inline CodePoint codePointAt(std::string_view text, std::size_t offset) {
  const char* at = text.data() + offset;
  const auto first = static_cast<unsigned char>(*at);
  if (first < 0x80) return {first, offset, std::string_view(at, 1)};
  utf8proc_int32_t value = 0;
  const utf8proc_ssize_t used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(at),
                                                 static_cast<utf8proc_ssize_t>(text.size() - offset), &value);
  if (used <= 0 || value < 0) return {-1, offset, std::string_view(at, 1)};
  return {value, offset, std::string_view(at, static_cast<std::size_t>(used))};
}

// `for (const CodePoint& point : CodePoints(text))`, codePointAt after
// codePointAt.
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) : text_(text) {}

  class Iterator {
   public:
    explicit Iterator(std::string_view text) : text_(text) { decode(0); }

    const CodePoint& operator*() const { return point_; }
    Iterator& operator++() {
      decode(point_.offset + point_.bytes.size());
      return *this;
    }
    bool operator==(std::default_sentinel_t) const { return point_.offset >= text_.size(); }

   private:
    void decode(std::size_t offset) {
      if (offset < text_.size()) {
        point_ = codePointAt(text_, offset);
      } else {
        point_.offset = offset;
      }
    }

    std::string_view text_;
    CodePoint point_{-1, 0, {}};
  };

  Iterator begin() const { return Iterator(text_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view text_;
};

}  // namespace tolvane
