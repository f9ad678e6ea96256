// UUID text: 36 characters, 8-4-4-4-12 hex digits, read in either letter
// case, always written in upper case. Random UUIDs come from the
// randomness seam (records/random_source.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

using Uuid = std::array<std::uint8_t, 16>;

inline constexpr std::size_t kUuidTextLength = 36;

// The UUID of strict 36-character UUID text, or absent for any other form
// (braces, missing groups, surrounding spaces, no hyphens).
std::optional<Uuid> parseUuidText(std::string_view text);

std::string upperUuidText(const Uuid& uuid);

// The upper-case form of valid UUID text; absent when the text is not one.
std::optional<std::string> canonicalUuidText(std::string_view text);

}  // namespace tolvane
