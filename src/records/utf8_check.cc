#include "records/utf8_check.h"

#include <simdjson.h>
#include <utf8proc.h>

namespace tolvane {

// simdjson's validator looks at 64 bytes at a time with the widest vector
// unit the processor has (chosen once, at the first call), where utf8proc
// only reads one code point at a time: for text in a script of three-byte
// characters, a call per character.
[[gnu::hot]] bool isWellFormedUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

std::size_t firstIllFormedUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t used =
        utf8proc_iterate(bytes + offset, static_cast<utf8proc_ssize_t>(text.size() - offset), &codePoint);
    if (used <= 0 || codePoint < 0) return offset;
    offset += static_cast<std::size_t>(used);
  }
  return offset;
}

}  // namespace tolvane
