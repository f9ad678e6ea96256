#include "prepare/run_prepare.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/vocabulary.h"
#include "prepare/launcher_script.h"
#include "prepare/session_hooks.h"
#include "prepare/tool_setup.h"
#include "records/text.h"
#include "records/uuid_text.h"
#include "storage/atomic_write.h"
#include "storage/creation_mask.h"
#include "storage/events_directory.h"
#include "storage/layout.h"
#include "storage/paths.h"
#include "storage/private_directory.h"
#include "storage/write_all.h"

namespace tolvane {

namespace {

// Standard output where the launcher's path can be printed: not a
// directory, and not a file open for reading only (a write of nothing
// fails there, and changes nothing elsewhere).
Status checkOutput(FileSystem& fs, int fd) {
  struct stat status {};
  // What cannot be examined is left to the write, which says why it failed.
  if (fs.fstat(fd, &status) != 0) return Status::success();
  if (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && fs.write(fd, "", 0) < 0 && errno == EBADF)) {
    return Failure::at(Reason::notAnOutput, PathRole::standardOutput, "").withFileMode(status.st_mode);
  }
  return Status::success();
}

}  // namespace

Status runPrepare(const std::string& tool, const std::vector<std::string>& words, PrepareContext& context) {
  Result<PrepareOptions> parsed = parsePrepareOptions(tool, words, context.fs);
  if (!parsed.ok()) return parsed.failure();
  const PrepareOptions& options = parsed.value();
  // The owner must be able to read every JSON file and to read and run the
  // launcher; a mask that takes those bits would report success for files
  // nobody can use.
  if (Status mask = checkCreationMask(context.fs, kRunnableByOwner); !mask.ok()) return mask;
  // The launcher's path is printed at the end: a standard output that can
  // take nothing is refused before anything is made for it.
  if (Status output = checkOutput(context.fs, context.outputFd); !output.ok()) return output;

  Result<EventsLocation> location = eventsDirectory(context.environment);
  if (!location.ok()) return location.failure();
  const std::string& events = location.value().path;
  const auto refused = [&](Reason why, PathRole role, std::string path) {
    return Failure::at(why, role, std::move(path)).from(location.value().source);
  };
  // The printed launcher path must stay one line to a reader that ends it
  // at its line feed, and the launcher's export of the directory one shell
  // word a reader can show.
  if (containsControlCharacter(events)) return refused(Reason::controlCharacter, PathRole::eventsDirectory, events);
  const std::string launcher = launcherName(options.tool);
  const std::string launchersPath = joinPath(location.value().base, kLaunchersDirectoryName);
  // The printed path must be one that the shell can open: refused before
  // anything is made when the launcher's path would pass the system's
  // limit (a run directory is named by a UUID).
  if (launchersPath.size() + 1 + kUuidTextLength + 1 + launcher.size() > kSystemPathLimit) {
    return refused(Reason::tooLong, PathRole::launcher, "").withLimit(kSystemPathLimit);
  }
  // The hooks must be able to run the program: checked, like everything
  // else, before anything is made.
  Result<std::string> ownPath = determineOwnPath(context.argumentZero, context.process, context.fs);
  if (!ownPath.ok()) return ownPath.failure();
  const std::string commandLine = hookCommandLine(ownPath.value(), options.tool);

  // The state directory, which the launcher's hooks will make, is named
  // among the missing directories that a person must make by hand, so
  // that one command makes all three.
  const NeededDirectory beside[] = {{kLaunchersDirectoryName, PathRole::launchersDirectory},
                                    {kStateDirectoryName, PathRole::stateDirectory, false, true}};
  Result<std::vector<PrivateDirectory>> launchers =
      openRunDirectories(context.fs, location.value(), EventsDirectoryUse::onlyChecks, beside);
  if (!launchers.ok()) return launchers.failure();
  Result<PrivateDirectory> run =
      ensurePrivateSubdirectory(context.fs, launchers.value().front(), upperUuidText(context.random.randomUuid()));
  if (!run.ok()) return run.failure();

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

  const std::string script = launcherScript(options, events, setup.value().notice, setup.value().arguments);
  if (Status written = writeAtomically(context.fs, context.random, script, run.value(), launcher, kLauncherMode);
      !written.ok()) {
    return written;
  }
  if (Status printed = writeAll(context.fs, context.outputFd, joinPath(run.value().path(), launcher) + "\n");
      !printed.ok()) {
    return Failure::at(Reason::cannotWrite, PathRole::standardOutput, "", printed.failure().error());
  }
  return Status::success();
}

}  // namespace tolvane
