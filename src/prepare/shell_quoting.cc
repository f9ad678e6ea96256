#include "prepare/shell_quoting.h"

namespace tolvane {

std::string shellQuoted(std::string_view text) {
  std::string word = "'";
  // Byte-wise is code-point-wise here: 0x27 never occurs inside a UTF-8
  // multi-byte sequence.
  for (const char byte : text) {
    if (byte == '\'')
      word += "'\\''";
    else
      word += byte;
  }
  word += '\'';
  return word;
}

}  // namespace tolvane
