/*
 * Forwards each file-system request to the operating system or to a platform helper and hands back
 * its result, leaving errno for the caller to read straight after a failure. Nothing is retried
 * here, so interrupted calls are the caller's to handle. The only state kept between calls is the
 * real user ID. The `::` and `tolvane::` qualifiers matter: a bare name would find the method
 * itself and recurse without end.
 */
#include "storage/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/mount.h>
#else
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdio>

#include "storage/extended_acl.h"
#include "storage/file_sync.h"

namespace tolvane {

// `mode` counts only when the flags can create a file, and the umask still applies to it, unlike
// in mkdirat below.
int PosixFileSystem::openat(int directory, const char* path, int flags, mode_t mode) {
  return ::openat(directory, path, flags, mode);
}
ssize_t PosixFileSystem::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
// May write fewer bytes than asked; the count returned says how far it got.
ssize_t PosixFileSystem::write(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }
int PosixFileSystem::flushBeforeRename(int fd) { return tolvane::flushBeforeRename(fd); }
int PosixFileSystem::renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  return ::renameat(fromDirectory, from, toDirectory, to);
}
int PosixFileSystem::close(int fd) { return ::close(fd); }
int PosixFileSystem::unlinkat(int directory, const char* name, int flags) { return ::unlinkat(directory, name, flags); }
int PosixFileSystem::fstatat(int directory, const char* path, struct stat* status, int flags) {
  return ::fstatat(directory, path, status, flags);
}
int PosixFileSystem::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int PosixFileSystem::fstatfs(int fd, struct statfs* status) { return ::fstatfs(fd, status); }
#if defined(__APPLE__)
// This platform has no statx, so the call fails with ENOSYS and leaves `status` untouched.
int PosixFileSystem::statx(int /*directory*/, const char* /*path*/, int /*flags*/, unsigned int /*mask*/,
                           struct statx* /*status*/) {
  errno = ENOSYS;
  return -1;
}
#else
int PosixFileSystem::statx(int directory, const char* path, int flags, unsigned int mask, struct statx* status) {
  return ::statx(directory, path, flags, mask, status);
}
#endif
ssize_t PosixFileSystem::readlinkat(int directory, const char* name, char* buffer, std::size_t size) {
  return ::readlinkat(directory, name, buffer, size);
}
// With a umask of 0277, a plain mkdirat for 0700 would make 0500, which its owner could not write
// in.
int PosixFileSystem::mkdirat(int directory, const char* name, mode_t mode) {
  // The mask is cleared for the one call and restored at once; the
  // process has one thread, so nothing else is created meanwhile.
  const mode_t mask = ::umask(0);
  const int made = ::mkdirat(directory, name, mode);
  // Kept so that restoring the mask cannot disturb the error the caller reads.
  const int error = errno;
  ::umask(mask);
  errno = error;
  return made;
}
int PosixFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int PosixFileSystem::clearExtendedAcl(int fd) { return tolvane::clearExtendedAcl(fd); }
int PosixFileSystem::aclGrantsWriteToOthers(int fd, uid_t user) { return tolvane::aclGrantsWriteToOthers(fd, user); }
int PosixFileSystem::flock(int fd, int operation) { return ::flock(fd, operation); }
// Judges by the real user ID, not the effective one.
int PosixFileSystem::access(const char* path, int mode) { return ::access(path, mode); }
uid_t PosixFileSystem::getuid() {
  // A separate flag is needed because 0, the initial `uid_`, is also root's valid ID.
  if (!knowsUid_) {
    uid_ = ::getuid();
    knowsUid_ = true;
  }
  return uid_;
}
uid_t PosixFileSystem::geteuid() { return ::geteuid(); }
mode_t PosixFileSystem::fileCreationMask() {
  // POSIX has no read-only query: set and restore. The process has one
  // thread, so nothing is created in between.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace tolvane
