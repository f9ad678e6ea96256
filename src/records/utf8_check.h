// Whether a text is well-formed UTF-8, checked in bulk: no overlong form, no
// surrogate, nothing above U+10FFFF, no truncated sequence. Noncharacters
// are well-formed.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane {

bool isWellFormedUtf8(std::string_view text);

// The offset of the first byte that does not begin a well-formed sequence,
// or the text's size when there is none. A code point at a time: for the
// explanation of a text already found ill-formed, never for the check.
std::size_t firstIllFormedUtf8(std::string_view text);

}  // namespace tolvane
