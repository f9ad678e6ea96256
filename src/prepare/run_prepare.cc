#include "prepare/run_prepare.h"

#include "prepare/session_hooks.h"
#include "prepare/shell_quoting.h"
#include "prepare/tool_setup.h"
#include "storage/atomic_write.h"
#include "storage/paths.h"
#include "storage/private_directory.h"

namespace tolvane {

namespace {

constexpr mode_t kJsonFileMode = 0600;
constexpr mode_t kLauncherMode = 0700;

std::string exportLine(const char* name, const std::optional<Uuid>& uuid) {
  std::string line;
  if (!uuid) return line.append("unset ").append(name).append("\n");
  return line.append("export ").append(name).append("=").append(shellQuoted(upperUuidText(*uuid))).append("\n");
}

}  // namespace

std::string launcherScript(const PrepareOptions& options, const std::string& eventsDirectory, std::string_view notice,
                           const std::vector<std::string>& toolArguments) {
  std::string script = "#!/bin/zsh\nset -eu\n";
  script.append("cd -- ").append(shellQuoted(options.projectPath)).append("\n");
  script.append(exportLine("TOLVANE_TASK_ID", options.taskID));
  script.append(exportLine("TOLVANE_LAUNCH_ID", options.launchID));
  script.append("export TOLVANE_PROJECT_KEY=").append(shellQuoted(options.projectPath)).append("\n");
  script.append("export TOLVANE_EVENT_DIR=").append(shellQuoted(eventsDirectory)).append("\n");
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

  Result<std::string> events = eventsDirectory(context.environment);
  if (!events.ok()) return events.failure();
  const std::string launchers = joinPath(parentDirectory(events.value()), "launchers");
  if (Status ensured = ensurePrivateDirectory(context.fs, launchers); !ensured.ok()) return ensured;
  const std::string runDirectory = joinPath(launchers, upperUuidText(context.random.randomUuid()));
  if (Status ensured = ensurePrivateDirectory(context.fs, runDirectory); !ensured.ok()) return ensured;

  Result<std::string> ownPath = determineOwnPath(context.argumentZero, context.process, context.fs);
  if (!ownPath.ok()) return ownPath.failure();
  const std::string commandLine = hookCommandLine(ownPath.value(), options.tool);

  Result<std::string> document = buildSessionHookDocument(hookEventList(options.tool), commandLine);
  if (!document.ok()) return document.failure();
  if (Status written = writeAtomically(context.fs, context.random, document.value(),
                                       joinPath(runDirectory, "hooks.json"), kJsonFileMode);
      !written.ok()) {
    return written;
  }

  Result<ToolSetup> setup = options.tool == "codex"
                                ? codexToolSetup(commandLine)
                                : claudeCodeToolSetup(context.fs, context.random, runDirectory, document.value());
  if (!setup.ok()) return setup.failure();

  const std::string script = launcherScript(options, events.value(), setup.value().notice, setup.value().arguments);
  const std::string launcherPath = joinPath(runDirectory, "Tolvane-" + options.tool + ".command");
  if (Status written = writeAtomically(context.fs, context.random, script, launcherPath, kLauncherMode);
      !written.ok()) {
    return written;
  }
  return writeAll(context.fs, context.outputFd, launcherPath + "\n");
}

}  // namespace tolvane
