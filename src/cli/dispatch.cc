#include "cli/dispatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "hook/run_hook.h"
#include "prepare/run_prepare.h"

namespace tolvane {

namespace {

// Best effort: a notice that cannot be written has nowhere else to go.
void writeText(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

[[gnu::hot]] EnvironmentSnapshot environmentSnapshot(char** environment) {
  return EnvironmentSnapshot::ofProcess(environment);
}

[[gnu::hot]] int dispatch(ProcessContext& context) {
  const std::vector<std::string>& arguments = context.arguments;
  if (arguments.size() < 2) {
    writeText(context.errorFd, kUsageText);
    return kExitUsage;
  }
  if (arguments.size() == 2 && arguments[0] == "hook") {
    bool recorded = false;
    try {
      HookContext hook{context.environment, context.fs, context.clock, context.random, context.inputFd};
      recorded = runHook(arguments[1], hook).ok();
    } catch (...) {
      recorded = false;  // RAII has released the lock and removed any temporary file
    }
    if (!recorded) writeText(context.errorFd, kHookNotice);
    return kExitSuccess;
  }
  if (arguments[0] == "prepare") {
    bool prepared = false;
    try {
      PrepareContext prepare{context.environment, context.programPath, context.fs,
                             context.random,      context.process,     context.outputFd};
      const std::vector<std::string> options(arguments.begin() + 2, arguments.end());
      prepared = runPrepare(arguments[1], options, prepare).ok();
    } catch (...) {
      prepared = false;
    }
    if (!prepared) {
      writeText(context.errorFd, kPrepareNotice);
      return kExitUsage;
    }
    return kExitSuccess;
  }
  writeText(context.errorFd, kUsageText);
  return kExitUsage;
}

int failedStart(int argc, char** argv, int errorFd) {
  const auto is = [&](int index, std::string_view word) {
    return index < argc && argv[index] != nullptr && argv[index] == word;
  };
  if (argc == 3 && is(1, "hook")) {
    writeText(errorFd, kHookNotice);
    return kExitSuccess;
  }
  writeText(errorFd, argc >= 3 && is(1, "prepare") ? kPrepareNotice : kUsageText);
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
