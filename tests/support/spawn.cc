/*
 * Launches a program through posix_spawn with its streams, environment and signal actions set up,
 * and reaps it later. The two halves meet only in the pid: each child started needs one wait, or
 * it stays a zombie until the test process ends.
 */
#include "support/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

namespace tolvane::test {

pid_t spawnWithInput(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                     const std::string& inputPath, int errorFd, bool ownGroup) {
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once envStrings is complete: a push_back that reallocates would move
  // the strings and leave earlier pointers dangling.
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errorFd < 0) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
  }
  // Default signal actions: what the test process ignores (SIGPIPE) must
  // not be handed on, or the program's own handling would go untested.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  int flags = POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    // Group 0 means the child's own pid, so a signal to -pid also reaches descendants that stay in
    // the group.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  // The attributes set above take effect only through these flags.
  posix_spawnattr_setflags(&attributes, static_cast<short>(flags));
  pid_t child = -1;
  const int failed = posix_spawn(&child, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself instead of setting errno.
  if (failed != 0) throw std::runtime_error("posix_spawn failed");
  return child;
}

int waitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tolvane::test
