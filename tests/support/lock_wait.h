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

namespace tolvane::test {

// Another user (otherUser) holding an exclusive flock, as an attacker of a
// run would: a forked child drops to that user, calls `plant` (which opens
// or makes the file and returns its descriptor, or -1), locks what it
// returned and says so on a pipe; it keeps the lock until release(). The
// process must be root.
class LockHeldByOtherUser {
 public:
  // `plant` runs in the child only, as the other user: async-signal-safe
  // calls, no test assertions.
  explicit LockHeldByOtherUser(int (*plant)(const void* arguments), const void* arguments);
  LockHeldByOtherUser(const LockHeldByOtherUser&) = delete;
  LockHeldByOtherUser& operator=(const LockHeldByOtherUser&) = delete;
  ~LockHeldByOtherUser();

  // Whether the child holds the lock (it said so before it could end).
  bool holding() const { return holding_; }
  // Lets the child go; its exit status (0 when it held the lock to the end).
  int release();

 private:
  pid_t child_ = -1;
  int ready_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

}  // namespace tolvane::test
