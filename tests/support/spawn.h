// Starts the program without waiting, for tests that run many at once or
// kill runs part-way.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane::test {

// Starts argv[0] with the environment, standard input from `inputPath`
// and standard output discarded; standard error goes to `errorFd`, or is
// discarded when it is -1. Signals start with their default action. With
// `ownGroup` the child leads a process group of its own, as an agent
// starts each hook command. Returns the child's pid.
pid_t spawnWithInput(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                     const std::string& inputPath, int errorFd = -1, bool ownGroup = false);

// Waits for the child; returns its exit status, or 128 + signal.
int waitFor(pid_t child);

}  // namespace tolvane::test
