// Whether a text is well-formed UTF-8, checked in bulk: no overlong form, no
// surrogate, nothing above U+10FFFF, no truncated sequence. Noncharacters
// are well-formed.
#pragma once

#include <string_view>

namespace tolvane {

bool isWellFormedUtf8(std::string_view text);

}  // namespace tolvane
