// Two sets of code points for two purposes. What a bounded text may not
// hold is one rule (records/text.h), and what a line printed for a person
// shows escaped is another (cli/explanation.h, quotedForLine): a text the
// program accepts may still hold a code point that a person could not tell
// apart from another, or not see at all.
#pragma once

#include <utf8proc.h>

namespace tolvane {

// Control (Cc) and format (Cf) characters: what keeps a text from being a
// bounded field. Line and paragraph separators (Zl, Zp) and every kind of
// space are not in it.
inline bool isControlOrFormat(utf8proc_int32_t codePoint) {
  switch (utf8proc_category(codePoint)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
      return true;
    default:
      return false;
  }
}

// What a line for a person shows escaped: the control and format
// characters; the line and paragraph separators, which a reader that
// splits lines by Unicode's rules takes for a line break; every space but
// U+0020 (a no-break or ideographic space reads as a plain one); the
// default-ignorable code points, which most text shows as nothing (U+3164
// HANGUL FILLER makes "launchers\u{3164}" read as "launchers"); and U+2800,
// the braille blank, which shows as a space.
inline bool isHiddenOnALine(utf8proc_int32_t codePoint) {
  if (isControlOrFormat(codePoint)) return true;
  switch (utf8proc_category(codePoint)) {
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    case UTF8PROC_CATEGORY_ZS:
      return codePoint != ' ';
    default:
      break;
  }
  return codePoint == 0x2800 || utf8proc_get_property(codePoint)->ignorable != 0;
}

}  // namespace tolvane
