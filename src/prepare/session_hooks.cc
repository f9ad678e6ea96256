#include "prepare/session_hooks.h"

#include <nlohmann/json.hpp>

#include "base/vocabulary.h"
#include "prepare/shell_quoting.h"
#include "storage/path_checks.h"
#include "storage/paths.h"
#include "storage/trusted_command.h"

namespace tolvane {

namespace {

constexpr std::string_view kNotificationMatcher = "permission_prompt|elicitation_dialog";

}  // namespace

Result<std::string> determineOwnPath(const std::optional<std::string>& argumentZero, ProcessInfo& process,
                                     FileSystem& fs) {
  if (!argumentZero) return Failure::of(Reason::noArgumentZero);
  std::optional<std::string> path;
  if (argumentZero->find('/') == std::string::npos) {
    path = process.runningExecutable();
  } else if (argumentZero->front() == '/') {
    path = *argumentZero;
  } else if (const auto directory = process.currentDirectory()) {
    path = joinPath(*directory, *argumentZero);
  }
  if (path && path->starts_with("/") && isProcessRelative(standardisePath(*path))) path = process.runningExecutable();
  if (!path || !path->starts_with("/")) {
    return Failure::at(Reason::ownPathNotExecutable, PathRole::ownPath, *argumentZero);
  }
  std::string ownPath = standardisePath(*path);
  if (const int error = executableFileError(fs, ownPath); error != 0) {
    return Failure::at(Reason::ownPathNotExecutable, PathRole::ownPath, ownPath, error);
  }
  // The path, not what it resolves to, becomes the hooks' command: every
  // directory and link on its way must be one nobody else can change, and
  // it must lead to this very program, not to whatever argument zero
  // claims.
  Result<struct stat> program = walkTrustedCommand(fs, ownPath);
  if (!program.ok()) return Failure(program.failure()).from(LocationSource::ownPath, ownPath);
  Result<FileIdentity> running = process.runningExecutableIdentity();
  if (!running.ok()) return running.failure();
  if (running.value() != FileIdentity{program.value().st_dev, program.value().st_ino}) {
    return Failure::at(Reason::notTheRunningProgram, PathRole::ownPath, ownPath);
  }
  return ownPath;
}

std::string hookCommandLine(const std::string& ownPath, const std::string& tool) {
  // Quoting keeps a path with spaces one word: '/My Apps/x' hook 'codex'.
  return shellQuoted(ownPath) + " hook " + shellQuoted(tool);
}

std::span<const HookEvent> hookEventList(std::string_view tool) {
  using enum HookEvent;
  // A Codex turn that ends on a failed model request fires no Stop: only
  // the model request hooks tell that it failed, or that it was retried.
  static constexpr HookEvent codex[] = {
      sessionStart, userPromptSubmit, permissionRequest, postToolUse, preModelRequest, postModelRequest,
      stop,         interrupt,        sessionEnd,
  };
  static constexpr HookEvent claudeCode[] = {
      sessionStart, userPromptSubmit, permissionRequest, postToolUse, elicitation, notification,
      stop,         stopFailure,      sessionEnd,
  };
  // The span only refers to the arrays; they are static so that it stays valid after the return.
  if (tool == kToolCodex) return codex;
  return claudeCode;
}

Result<std::string> buildSessionHookDocument(std::span<const HookEvent> events, const std::string& commandLine) {
  using nlohmann::json;
  json hooks = json::object();
  for (const HookEvent event : events) {
    json handler = {{"type", "command"}, {"command", commandLine}, {"timeout", kHookTimeoutSeconds}};
    json entry = {{"hooks", json::array({handler})}};
    // The other events get no matcher.
    if (event == HookEvent::notification) entry["matcher"] = kNotificationMatcher;
    hooks[std::string(hookEventText(event))] = json::array({entry});
  }
  const json document = {{"hooks", hooks}};
  // dump throws on text that is not valid UTF-8, which a path in the command line may hold; the
  // exception becomes an ordinary failure here.
  try {
    return document.dump(2) + "\n";
  } catch (const json::exception& error) {
    return Failure::jsonWriter(error.id);
  }
}

}  // namespace tolvane
