// Bounded text fields, the control-character test and the exact list
// lookup used to take values out of untrusted input (payloads, environment,
// options).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace tolvane {

// Byte limits of the bounded fields, defined once.
inline constexpr std::size_t kHookEventNameLimit = 80;
inline constexpr std::size_t kIdentifierLimit = 160;
inline constexpr std::size_t kEventIdPartLimit = 512;
// A path carried as text (a project key, a payload's "cwd", the project
// directory that becomes one): the same on every system, whatever the
// system's own path limit (storage/paths.h).
inline constexpr std::size_t kPathFieldLimit = 4096;

// True when at least one code point is a control or format character
// (base/unicode.h, isControlOrFormat; a line or paragraph separator is
// neither). Ill-formed UTF-8 counts as containing one: it cannot be shown
// safely.
bool containsControlCharacter(std::string_view text);

// What keeps a text from being a bounded field of `limit` bytes, checked in
// this order: Reason::empty, tooLong or controlCharacter; absent when
// nothing does. The caller names the subject (the option, the member).
std::optional<Reason> boundedTextProblem(std::string_view text, std::size_t limit);

// The text itself when it is a non-empty, well-formed UTF-8 text of at most
// `limit` bytes without control or format characters; absent otherwise
// (and for an absent value).
std::optional<std::string> boundedString(const std::optional<std::string>& value, std::size_t limit);

bool isOneOf(std::string_view text, std::span<const std::string_view> list);

// A name as a file system that ignores letter case and Unicode
// normalisation compares it (a Mac's disk does, by default): case-folded,
// decomposed and stripped of default-ignorable code points. Two names with
// the same folded form name the same entry there. Absent for a name that
// is not well-formed UTF-8, which such a file system does not take.
std::optional<std::string> caseFoldedName(std::string_view name);

}  // namespace tolvane
