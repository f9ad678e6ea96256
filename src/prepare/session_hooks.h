// The hook command line that calls this program back, the two agents' hook
// event lists, and the session hook document ("hooks.json").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/vocabulary.h"
#include "prepare/process_info.h"
#include "storage/file_system.h"

namespace tolvane {

// The program's own absolute, dot-free path. Argument zero with a "/" is
// taken against the working directory; a bare name (found through the
// command search path) is not, since whatever lies in the working directory
// under that name would become every session's hook command, and neither is
// a name under /proc/ or /dev/fd/, which names whatever process resolves
// it: the running executable as the system reports it is used instead.
// The path is normalised as text, never resolved (a package manager's link
// on PATH stays the link), and held to walkTrustedCommand
// (storage/trusted_command.h): no directory or link on its way that
// anyone but root or the user can change, and a program file of theirs
// that nobody else may write; a refusal there carries
// LocationSource::ownPath with the own path. And it must lead to
// the running program: the same device and inode as the file the process
// was started from (ProcessInfo::runningExecutableIdentity). Fails with
// the reason of the first check that does not hold or cannot be made.
Result<std::string> determineOwnPath(const std::optional<std::string>& argumentZero, ProcessInfo& process,
                                     FileSystem& fs);

// q(own path) + " hook " + q(tool).
std::string hookCommandLine(const std::string& ownPath, const std::string& tool);

// The events a session's hooks are set for, for "codex" and otherwise for
// "claude-code", in the order the Codex overrides list them.
std::span<const HookEvent> hookEventList(std::string_view tool);

// Pretty-printed, keys sorted, "/" bare, one handler per event, the matcher
// only on "Notification". Ends with one line feed.
Result<std::string> buildSessionHookDocument(std::span<const HookEvent> events, const std::string& commandLine);

}  // namespace tolvane
