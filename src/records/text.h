// Bounded text fields, the control-character test and the exact lookups used
// to take values out of untrusted input (payloads, environment, options).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvane {

using EnvironmentSnapshot = std::map<std::string, std::string>;

// Byte limits of the bounded fields, defined once.
inline constexpr std::size_t kUuidTextLimit = 36;
inline constexpr std::size_t kHookEventNameLimit = 80;
inline constexpr std::size_t kIdentifierLimit = 160;
inline constexpr std::size_t kEventIdPartLimit = 512;
inline constexpr std::size_t kPathLimit = 4096;

// True when the text is well-formed UTF-8. Payload strings always are (the
// JSON reader rejects anything else); environment values and command-line
// words need not be, and a text that is not UTF-8 is not a usable text.
bool isWellFormedUtf8(std::string_view text);

// True when at least one code point is of general category Cc or Cf.
// Ill-formed UTF-8 counts as containing one: it cannot be shown safely.
bool containsControlCharacter(std::string_view text);

// The text itself when it is a non-empty, well-formed UTF-8 text of at most
// `limit` bytes without control or format characters; absent otherwise.
// The JSON overload takes a payload member: anything but a string is absent.
std::optional<std::string> boundedString(const nlohmann::json* value, std::size_t limit);
std::optional<std::string> boundedString(const std::optional<std::string>& value, std::size_t limit);

std::optional<std::string> lookupEnvironment(const EnvironmentSnapshot& snapshot, std::string_view name);

// The member of a JSON object of that exact name, of any type (a null
// included); nullptr when absent or when `object` is not an object.
const nlohmann::json* lookupMember(const nlohmann::json& object, std::string_view name);

bool isOneOf(std::string_view text, std::span<const std::string_view> list);

}  // namespace tolvane
