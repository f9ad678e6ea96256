// Stable names from facts: SHA-256 hex digests and derived identifiers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// 64 lower-case hex digits of SHA-256 over the text's bytes.
std::string sha256Hex(std::string_view text);

// UUID-shaped (8-4-4-4-12, lower case) identifier derived from the parts:
// each part is length-prefixed ("<bytes>:<part>") so that different lists
// never give the same digest input.
std::string deterministicID(const std::vector<std::string>& parts);

}  // namespace tolvane
