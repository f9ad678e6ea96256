#include "storage/session_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <optional>

#include "storage/paths.h"
#include "storage/trust.h"

namespace tolvane {

namespace {

// Read-only is enough for flock, so a lock file of mode 0400 (an existing
// one keeps its mode) serves as well as one of 0600.
// O_NOFOLLOW: a planted link must not make us create or lock a file
// elsewhere. O_NONBLOCK keeps a FIFO at the name from blocking the open.
constexpr int kOpenLock = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

}  // namespace

Result<SessionLock> SessionLock::acquire(FileSystem& fs, const PrivateDirectory& directory, const std::string& name) {
  const int dir = directory.handle();
  // The lock file exists for every run of a session but the first.
  int fd = fs.openat(dir, name.c_str(), kOpenLock, 0);
  bool created = false;
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL: only the run that really creates the file sets its mode; a
    // concurrent creator makes us open the file it made.
    fd = fs.openat(dir, name.c_str(), kOpenLock | O_CREAT | O_EXCL, kLockFileMode);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = fs.openat(dir, name.c_str(), kOpenLock, 0);
  }
  const auto refused = [&](Reason why, int error) {
    return Failure::at(why, PathRole::lockFile, joinPath(directory.path(), name), error);
  };
  if (fd < 0) return refused(Reason::cannotOpen, errno);
  SessionLock lock(fs, fd);  // from here on, released on every way out

  // A read-only open also succeeds on a directory (or a FIFO); only a
  // regular file is a lock file.
  struct stat status {};
  if (fs.fstat(fd, &status) != 0) return refused(Reason::cannotExamine, errno);
  // A lock file another user can open (theirs, a second name of one of
  // ours, one with bits for others) is one they can hold for as long as
  // they like, and an agent waits for every hook run.
  if (const std::optional<Reason> problem = privateFileProblem(fs, status)) {
    if (*problem == Reason::notYours) return refused(*problem, 0).withOwner(status.st_uid);
    if (*problem == Reason::openToOthers) return refused(*problem, 0).withFileMode(status.st_mode);
    return refused(*problem, 0);
  }
  // Exactly 0600 whatever the umask: a lock file made unreadable by one
  // run's mask would make every later run of the session fail to open it.
  if (created && (status.st_mode & 07777) != kLockFileMode && fs.fchmod(fd, kLockFileMode) != 0) {
    return refused(Reason::cannotChangeMode, errno);
  }
  if (fs.flock(fd, LOCK_EX) != 0) {
    const int error = errno;
    return Failure::at(Reason::cannotLock, PathRole::lockFile, joinPath(directory.path(), name), error);
  }
  return lock;
}

SessionLock::~SessionLock() {
  if (fd_ < 0) return;
  fs_->flock(fd_, LOCK_UN);
  fs_->close(fd_);
}

}  // namespace tolvane
