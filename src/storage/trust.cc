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
    if (writableByOthers(status.st_mode, status.st_gid)) {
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

Status trustProgramFile(FileSystem& fs, int fd, const struct stat& status, const std::string& path) {
  if (!S_ISREG(status.st_mode)) return Failure::at(Reason::notARegularFile, PathRole::program, path);
  if (!isRootOrUser(status.st_uid, fs.getuid())) {
    return Failure::at(Reason::ownedByAnotherUser, PathRole::program, path).withOwner(status.st_uid);
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Failure::at(Reason::fileWritableByOthers, PathRole::program, path).withFileMode(status.st_mode);
  }
  // On a file, the ACL's right to add a file is the right to write its
  // data, and to add a subdirectory the right to append (macOS's sys/acl.h
  // gives each pair one bit).
  return noAclWriteForOthers(fs, fd, fs.getuid(), PathRole::program, path);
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

std::optional<Reason> privateFileProblem(FileSystem& fs, const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return Reason::notARegularFile;
  if (status.st_uid != fs.getuid()) return Reason::notYours;
  if (status.st_nlink != 1) return Reason::hasAnotherName;
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return Reason::openToOthers;
  return std::nullopt;
}

}  // namespace tolvane
