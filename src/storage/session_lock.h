// The lock that serialises the hook runs of one session: an exclusive
// flock on the session's lock file, held from before its state is read
// until after its event file is written.
#pragma once

#include <string>

#include "base/result.h"
#include "base/vocabulary.h"
#include "storage/file_system.h"
#include "storage/private_directory.h"

namespace tolvane {

// Released (unlocked, then closed) exactly once, when the owner goes out
// of scope. The lock file is never removed: every run of a session must
// lock the same inode.
class SessionLock {
 public:
  // Opens `name` in the directory without following a symbolic link,
  // creating it with exactly 0600 whatever the umask when it is missing
  // (an existing one keeps its mode), insists on a private file of the
  // real user's (storage/trust.h: a regular file, with one name and no bit
  // for group or others) and waits, without a time limit, for the lock
  // (which only the user's own processes can then hold). A lock file that
  // is not private fails with the reason privateFileProblem gives; any
  // other failure is the reason of the step that failed, naming the lock
  // file, with that call's errno. Nothing is left held after a failure.
  static Result<SessionLock> acquire(FileSystem& fs, const PrivateDirectory& directory, const std::string& name);

  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  SessionLock(SessionLock&& other) noexcept : fs_(other.fs_), fd_(other.fd_) { other.fd_ = -1; }
  SessionLock& operator=(SessionLock&&) = delete;
  ~SessionLock();

 private:
  SessionLock(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  FileSystem* fs_;
  int fd_;
};

}  // namespace tolvane
