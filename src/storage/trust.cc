#include "storage/trust.h"

#include <cerrno>

namespace tolvane {

namespace {

// An extended ACL entry that lets anyone but root or the user add or remove
// entries makes the directory as writable as the mode's write bits would.
Status noAclWriteForOthers(FileSystem& fs, int fd, uid_t user, PathRole role, const std::string& path) {
  const int granted = fs.aclGrantsWriteToOthers(fd, user);
  if (granted < 0) return Failure::at(Reason::cannotExamine, role, path, errno);
  if (granted > 0) return Failure::at(Reason::writableThroughAcl, role, path);
  return Status::success();
}

}  // namespace

Status trustWalkedDirectory(FileSystem& fs, int fd, const struct stat& status, const std::string& path) {
  const uid_t uid = fs.getuid();
  if (!isRootOrUser(status.st_uid, uid)) {
    return Failure::at(Reason::ownedByAnotherUser, PathRole::ancestor, path).withOwner(status.st_uid);
  }
  if ((status.st_mode & S_ISVTX) == 0) {
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return Failure::at(Reason::writableByOthers, PathRole::ancestor, path).withFileMode(status.st_mode);
    }
    if (Status acl = noAclWriteForOthers(fs, fd, uid, PathRole::ancestor, path); !acl.ok()) return acl;
  }
  return Status::success();
}

Status trustLink(FileSystem& fs, const struct stat& status, const std::string& path) {
  if (!isRootOrUser(status.st_uid, fs.getuid())) {
    return Failure::at(Reason::ownedByAnotherUser, PathRole::symbolicLink, path).withOwner(status.st_uid);
  }
  return Status::success();
}

Status trustHeldDirectory(FileSystem& fs, const struct stat& status, PathRole role, const std::string& path) {
  // The real user ID: a set-user-ID start must not make someone else's
  // directory look like ours.
  if (status.st_uid != fs.getuid()) return Failure::at(Reason::notYours, role, path).withOwner(status.st_uid);
  if ((status.st_mode & S_ISVTX) != 0) return Failure::at(Reason::shared, role, path);
  return Status::success();
}

Status trustWorkDirectory(FileSystem& fs, int fd, const struct stat& status, PathRole role, const std::string& path) {
  if (Status held = trustHeldDirectory(fs, status, role, path); !held.ok()) return held;
  // What others left there (a lock file of theirs that they hold, a
  // directory at a file's name, a record the desktop application would
  // take for one of ours) stays: refused, and left for its owner to look
  // into.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Failure::at(Reason::othersMayHaveWritten, role, path).withFileMode(status.st_mode);
  }
  return noAclWriteForOthers(fs, fd, status.st_uid, role, path);
}

bool isUsersRegularFile(FileSystem& fs, const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == fs.getuid();
}

}  // namespace tolvane
