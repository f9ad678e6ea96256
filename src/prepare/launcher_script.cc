/*
 * Builds the launcher as one string, a command per line, with values passing through shellQuoted
 * before they reach the shell text. The exportLine overload for identifiers hands a present one to
 * the text overload and unsets an absent one.
 */
#include "prepare/launcher_script.h"

#include "base/vocabulary.h"
#include "prepare/shell_quoting.h"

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

}  // namespace

std::string launcherScript(const PrepareOptions& options, const std::string& eventsDirectory, std::string_view notice,
                           const std::vector<std::string>& toolArguments) {
  // With -e a failed cd ends the script, so the agent never starts in the wrong directory.
  std::string script = "#!/bin/zsh\nset -eu\n";
  script.append("cd -- ").append(shellQuoted(options.projectPath)).append("\n");
  script.append(exportLine(kTaskIdVariable, options.taskID));
  script.append(exportLine(kLaunchIdVariable, options.launchID));
  script.append(exportLine(kProjectKeyVariable, options.projectPath));
  script.append(exportLine(kEventDirectoryVariable, eventsDirectory));
  // The notice is an argument, not the format, so a percent sign in it prints as it stands.
  script.append("printf '%s\\n' ").append(shellQuoted(notice)).append("\n");
  // exec replaces the shell, so this must stay the last command.
  script.append("exec ").append(shellQuoted(options.toolPath));
  for (const std::string& argument : toolArguments) script.append(" ").append(shellQuoted(argument));
  script.append("\n");
  return script;
}

}  // namespace tolvane
