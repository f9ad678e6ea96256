// The one rule for which code points cannot be shown on a line: every
// check that keeps a text to one visible line, and every quoting of one,
// uses it.
#pragma once

#include <utf8proc.h>

namespace tolvane {

// Control (Cc) and format (Cf) characters, and the line and paragraph
// separators (Zl, Zp), which a reader that splits lines by Unicode's rules
// (Swift's newlines, say) takes for a line break.
inline bool isInvisible(utf8proc_int32_t codePoint) {
  switch (utf8proc_category(codePoint)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

}  // namespace tolvane
