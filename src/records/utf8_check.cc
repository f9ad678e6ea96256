#include "records/utf8_check.h"

#include <simdjson.h>

#include "records/code_points.h"

namespace tolvane {

// simdjson's validator looks at 64 bytes at a time with the widest vector
// unit the processor has (chosen once, at the first call), where utf8proc
// only reads one code point at a time: for text in a script of three-byte
// characters, a call per character.
[[gnu::hot]] bool isWellFormedUtf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

std::size_t firstIllFormedUtf8(std::string_view text) {
  for (const CodePoint& point : CodePoints(text)) {
    if (!point.wellFormed()) return point.offset;
  }
  return text.size();
}

}  // namespace tolvane
