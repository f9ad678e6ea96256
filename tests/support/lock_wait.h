// The sign that a process waits for the flock of a file another holds, for
// tests that must know a run is blocked there before they go on.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace tolvane::test {

// Whether the system shows which process waits for which flock here
// (Linux's /proc/locks); elsewhere a test cannot see the wait.
bool canSeeLockWaits();

// Succeeds once `pid` is listed as waiting for an flock of the file at
// `path` (its device and inode); fails, saying which, when the process ends
// first or `limit` passes without it. `pid` stays unreaped.
::testing::AssertionResult waitsForLockOf(pid_t pid, const std::string& path,
                                          std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace tolvane::test
