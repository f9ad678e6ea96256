#include "cli/dispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/vocabulary.h"
#include "cli/explanation.h"
#include "cli/user_names.h"
#include "hook/run_hook.h"
#include "prepare/run_prepare.h"
#include "storage/posix_file_system.h"
#include "storage/write_all.h"

namespace tolvane {

namespace {

// Best effort: a notice that cannot be written has nowhere else to go.
void writeText(FileSystem& fs, int fd, std::string_view text) { (void)writeAll(fs, fd, text); }

// How a command ended when it did not succeed: its failure, or the text
// of an exception that ended it.
struct Failed {
  std::optional<Failure> failure;
  const char* exception = nullptr;
};

// The opt-in second line of a failed run, after its notice, built only when
// asked for. Nothing that fails here may reach the caller: the notice has
// been shown already.
void writeReasonLine(FileSystem& fs, const EnvironmentSnapshot& environment, int fd, const Failed& failed) noexcept {
  try {
    const std::optional<std::string> asked = environment.lookup(kExplainVariable);
    if (!asked || asked->empty()) return;
    std::string reason = failed.exception != nullptr ? failed.exception : "";
    if (failed.failure) {
      // A launcher exports the project key with TOLVANE_EVENT_DIR; a person
      // running the program by hand seldom sets both. Told only here, when
      // a failed run is asked why.
      const ExplanationFacts facts{userName, isUnmappedUser, environment.lookup(kProjectKeyVariable).has_value()};
      reason = describeFailure(*failed.failure, facts);
    }
    writeText(fs, fd, "reason: " + reason + "\n");
  } catch (...) {
    return;
  }
}

// Runs one command; an exception (memory exhausted, say) fails it like any
// other failure, with a reason of its own. RAII has by then released the
// lock and removed any temporary file.
template <typename Command>
std::optional<Failed> failureOf(Command&& command) {
  try {
    const Status status = command();
    if (status.ok()) return std::nullopt;
    return Failed{status.failure()};
  } catch (const std::bad_alloc&) {
    return Failed{std::nullopt, "memory ran out"};
  } catch (...) {
    return Failed{std::nullopt, "an unexpected exception ended the run"};
  }
}

// Runs one command: success is status 0; a failure becomes the command's
// notice, the reason line when asked for, and `failedStatus`.
template <typename Command>
int runCommand(ProcessContext& context, std::string_view notice, int failedStatus, Command&& command) {
  const std::optional<Failed> failed = failureOf(std::forward<Command>(command));
  if (!failed) return kExitSuccess;
  writeText(context.fs, context.errorFd, notice);
  writeReasonLine(context.fs, context.environment, context.errorFd, *failed);
  return failedStatus;
}

}  // namespace

[[gnu::hot]] EnvironmentSnapshot environmentSnapshot(char** environment) {
  return EnvironmentSnapshot::ofProcess(environment);
}

[[gnu::hot]] int dispatch(ProcessContext& context) {
  const std::vector<std::string>& arguments = context.arguments;
  if (arguments.size() < 2) {
    writeText(context.fs, context.errorFd, kUsageText);
    return kExitUsage;
  }
  if (arguments.size() == 2 && arguments[0] == "hook") {
    // An agent waits for every hook: whatever happens, the status is 0.
    return runCommand(context, kHookNotice, kExitSuccess, [&]() -> Status {
      HookContext hook{context.environment, context.fs, context.clock, context.random, context.inputFd};
      Result<HookOutcome> outcome = runHook(arguments[1], hook);
      if (!outcome.ok()) return outcome.failure();
      return Status::success();
    });
  }
  if (arguments[0] == "prepare") {
    return runCommand(context, kPrepareNotice, kExitUsage, [&]() -> Status {
      PrepareContext prepare{context.environment, context.programPath, context.fs,
                             context.random,      context.process,     context.outputFd};
      const std::vector<std::string> options(arguments.begin() + 2, arguments.end());
      return runPrepare(arguments[1], options, prepare);
    });
  }
  writeText(context.fs, context.errorFd, kUsageText);
  return kExitUsage;
}

int failedStart(int argc, char** argv, int errorFd) {
  PosixFileSystem fs;
  const auto is = [&](int index, std::string_view word) {
    return index < argc && argv[index] != nullptr && argv[index] == word;
  };
  if (argc == 3 && is(1, "hook")) {
    writeText(fs, errorFd, kHookNotice);
    return kExitSuccess;
  }
  writeText(fs, errorFd, argc >= 3 && is(1, "prepare") ? kPrepareNotice : kUsageText);
  return kExitUsage;
}

[[gnu::hot]] void reopenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open returns the lowest free number, which is this one.
      if (::open("/dev/null", O_RDWR) < 0) return;
    }
  }
}

}  // namespace tolvane
