/*
 * Tests text by byte length and by code point, and folds names for comparison. boundedString
 * relies on boundedTextProblem, which starts the control-character scan only after the empty and
 * length tests, so the limit also caps the bytes scanned.
 */
#include "records/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/unicode.h"
#include "records/code_points.h"

namespace tolvane {

[[gnu::hot]] bool containsControlCharacter(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // A printable ASCII byte is a code point of its own that shows: most
    // of every identifier, taken byte by byte without the Unicode lookup.
    if (const auto byte = static_cast<unsigned char>(text[at]); byte >= 0x20 && byte < 0x7f) {
      ++at;
      continue;
    }
    // Bytes below 0x20, DEL (0x7F) and those from 0x80 up get here; an ill-formed sequence ends
    // the scan before its value is classified.
    const CodePoint point = codePointAt(text, at);
    if (!point.wellFormed() || isControlOrFormat(point.value)) return true;
    // Steps over the whole sequence, so the next round never starts on a continuation byte.
    at += point.bytes.size();
  }
  return false;
}

[[gnu::hot]] std::optional<Reason> boundedTextProblem(std::string_view text, std::size_t limit) {
  if (text.empty()) return Reason::empty;
  if (text.size() > limit) return Reason::tooLong;
  if (containsControlCharacter(text)) return Reason::controlCharacter;
  return std::nullopt;
}

[[gnu::hot]] std::optional<std::string> boundedString(const std::optional<std::string>& value, std::size_t limit) {
  // A present Reason converts to true, so any problem makes the result absent.
  if (!value || boundedTextProblem(*value, limit)) return std::nullopt;
  return value;
}

[[gnu::hot]] bool isOneOf(std::string_view text, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

std::optional<std::string> caseFoldedName(std::string_view name) {
  utf8proc_uint8_t* folded = nullptr;
  // Without UTF8PROC_NULLTERM the given size rules; "É" as C3 89 or as 45 CC 81 folds to 65 CC 81.
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()), &folded,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_IGNORE));
  // utf8proc_map's own allocation, freed on every way out.
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc)
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(folded, &std::free);
  if (length < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
}

}  // namespace tolvane
