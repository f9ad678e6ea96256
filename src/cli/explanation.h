// The words of a failure: the one line a failed run prints after its
// notice when asked why. Every reason's wording is here and only here; the
// failure itself (base/failure.h) carries no text.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace tolvane {

// What the line may say beyond the failure itself, handed in by the
// dispatch, which alone looks anything up for an explanation.
struct ExplanationFacts {
  // The name of a user ID, if the system knows one.
  std::optional<std::string> (*nameOf)(uid_t uid) = nullptr;
  // Whether the process's user namespace leaves a user ID unmapped (the
  // kernel then shows every owner it cannot map as one overflow ID).
  bool (*isUnmapped)(uid_t uid) = nullptr;
  // Whether the run is under a launcher's agent: the project key is set,
  // which a launcher exports beside TOLVANE_EVENT_DIR. A TOLVANE_EVENT_DIR
  // behind a failure is then told as the launcher's.
  bool underLauncher = false;
};

// The explanation of a failure as one line without its line feed: what is
// at fault (the argument, the payload member, the variable, the path in its
// role), what is wrong with it, and where one exists the fix, e.g.
// "ancestor '/home/u' is writable by its group (mode 0775) and not sticky:
// chmod g-w '/home/u'"; a failure on the way to the events directory ends
// with the setting that named it. A fix that is a command comes last,
// after ": " and before that setting, with each path in it a commandWord;
// a fix that only someone else can make names who. Every text that came
// from outside is quoted with what a line would hide escaped, so the line
// stays one line and shows what it names.
std::string describeFailure(const Failure& failure, const ExplanationFacts& facts = {});

// `text` as one word of a zsh command line in a reason's fix: in single
// quotes as quotedForLine has it where nothing needs escaping, otherwise
// in $'...' with the same code points escaped as zsh reads them back
// (\x0a, \u3164, \', \\), so that the command pasted into zsh names the
// very path.
std::string commandWord(std::string_view text);

// `text` in single quotes, each code point a line would hide
// (base/unicode.h, isHiddenOnALine), each byte that is not UTF-8, and the
// quote and backslash themselves escaped (\x0a, \u{202e}, \', \\): one line
// that shows what the text holds.
std::string quotedForLine(std::string_view text);

}  // namespace tolvane
