#include "prepare/run_prepare.h"

#include <limits.h>

#include "base/vocabulary.h"
#include "prepare/session_hooks.h"
#include "prepare/shell_quoting.h"
#include "prepare/tool_setup.h"
#include "records/text.h"
#include "records/uuid_text.h"
#include "storage/atomic_write.h"
#include "storage/events_directory.h"
#include "storage/layout.h"
#include "storage/paths.h"
#include "storage/private_directory.h"

namespace tolvane {

namespace {

std::string exportLine(const char* name, const std::string& value) {
  return std::string("export ").append(name).append("=").append(shellQuoted(value)).append("\n");
}

// An absent identifier is unset, so that one inherited from the shell that
// runs the launcher does not pass for this launch's.
std::string exportLine(const char* name, const std::optional<Uuid>& uuid) {
  if (!uuid) return std::string("unset ").append(name).append("\n");
  return exportLine(name, upperUuidText(*uuid));
}

// The owner must be able to read every JSON file and to read and run the
// launcher; a mask that takes those bits would report success for files
// nobody can use.
bool maskKeepsFilesUsable(mode_t mask) { return (mask & 0500) == 0; }

}  // namespace

std::string launcherScript(const PrepareOptions& options, const std::string& eventsDirectory, std::string_view notice,
                           const std::vector<std::string>& toolArguments) {
  std::string script = "#!/bin/zsh\nset -eu\n";
  script.append("cd -- ").append(shellQuoted(options.projectPath)).append("\n");
  script.append(exportLine(kTaskIdVariable, options.taskID));
  script.append(exportLine(kLaunchIdVariable, options.launchID));
  script.append(exportLine(kProjectKeyVariable, options.projectPath));
  script.append(exportLine(kEventDirectoryVariable, eventsDirectory));
  script.append("printf '%s\\n' ").append(shellQuoted(notice)).append("\n");
  script.append("exec ").append(shellQuoted(options.toolPath));
  for (const std::string& argument : toolArguments) script.append(" ").append(shellQuoted(argument));
  script.append("\n");
  return script;
}

Status runPrepare(const std::string& tool, const std::vector<std::string>& words, PrepareContext& context) {
  Result<PrepareOptions> parsed = parsePrepareOptions(tool, words, context.fs);
  if (!parsed.ok()) return parsed.failure();
  const PrepareOptions& options = parsed.value();
  if (!maskKeepsFilesUsable(context.fs.fileCreationMask())) {
    return Failure::bridge(BridgeError::writeFailed).because(Reason::maskTooStrict);
  }

  Result<std::string> events = eventsDirectory(context.environment);
  if (!events.ok()) return events.failure();
  // The printed launcher path must stay one line, and the launcher's
  // export of the directory one shell word a reader can show.
  if (containsControlCharacter(events.value())) {
    return Failure::unsafe(Reason::controlCharacter, PathRole::eventsDirectory, "");
  }
  const std::string launcher = launcherName(options.tool);
  const std::string launchersPath = joinPath(parentDirectory(events.value()), kLaunchersDirectoryName);
  // The printed path must be one that the shell can open: refused before
  // anything is made when the launcher's path would reach the system's
  // limit (a run directory is named by a UUID).
  if (launchersPath.size() + 1 + kUuidTextLength + 1 + launcher.size() >= PATH_MAX) {
    return Failure::unsafe(Reason::tooLong, PathRole::launcher, "");
  }
  Result<HeldDirectory> base = openBaseDirectory(context.fs, events.value());
  if (!base.ok()) return base.failure();
  Result<PrivateDirectory> launchers =
      ensurePrivateSubdirectory(context.fs, base.value(), kLaunchersDirectoryName, PathRole::launchersDirectory);
  if (!launchers.ok()) return launchers.failure();
  Result<PrivateDirectory> run =
      ensurePrivateSubdirectory(context.fs, launchers.value(), upperUuidText(context.random.randomUuid()));
  if (!run.ok()) return run.failure();

  Result<std::string> ownPath = determineOwnPath(context.argumentZero, context.process, context.fs);
  if (!ownPath.ok()) return ownPath.failure();
  const std::string commandLine = hookCommandLine(ownPath.value(), options.tool);

  Result<std::string> document = buildSessionHookDocument(hookEventList(options.tool), commandLine);
  if (!document.ok()) return document.failure();
  if (Status written =
          writeAtomically(context.fs, context.random, document.value(), run.value(), kHookDocumentName, kJsonFileMode);
      !written.ok()) {
    return written;
  }

  Result<ToolSetup> setup = options.tool == kToolCodex
                                ? codexToolSetup(commandLine)
                                : claudeCodeToolSetup(context.fs, context.random, run.value(), document.value());
  if (!setup.ok()) return setup.failure();

  const std::string script = launcherScript(options, events.value(), setup.value().notice, setup.value().arguments);
  if (Status written = writeAtomically(context.fs, context.random, script, run.value(), launcher, kLauncherMode);
      !written.ok()) {
    return written;
  }
  return writeAll(context.fs, context.outputFd, joinPath(run.value().path(), launcher) + "\n");
}

}  // namespace tolvane
