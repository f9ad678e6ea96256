/*
 * Forwards each file operation to the matching system or C library call and hands back its result
 * and errno unchanged, so a short read or write, or an EINTR, is left to the caller. Only chmod
 * decides anything itself: it tries a form that follows no link, then a plain one. The methods
 * share no state and can be called in any order.
 */
#include "storage/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tolvane {

// `mode` counts only when `flags` create a file, and the umask still trims it: 0666 under umask
// 022 gives 0644.
int PosixFileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t PosixFileSystem::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t PosixFileSystem::write(int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); }
int PosixFileSystem::fsync(int fd) { return ::fsync(fd); }
int PosixFileSystem::rename(const char* from, const char* to) { return std::rename(from, to); }
int PosixFileSystem::close(int fd) { return ::close(fd); }
int PosixFileSystem::unlink(const char* path) { return ::unlink(path); }
int PosixFileSystem::lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int PosixFileSystem::stat(const char* path, struct stat* status) { return ::stat(path, status); }
int PosixFileSystem::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int PosixFileSystem::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int PosixFileSystem::chmod(const char* path, mode_t mode) {
  if (::fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  // Linux emulates the no-follow form through /proc; where /proc is not
  // mounted it answers EOPNOTSUPP even for a directory. Fall back to the
  // plain call then, but never for a link.
  if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != ENOSYS) return -1;
  // The lstat below may overwrite errno; a caller refused here gets the first call's error, such
  // as EOPNOTSUPP, not lstat's ENOENT.
  const int saved = errno;
  struct stat status {};
  if (::lstat(path, &status) != 0 || S_ISLNK(status.st_mode)) {
    errno = saved;
    return -1;
  }
  return ::chmod(path, mode);
}
int PosixFileSystem::flock(int fd, int operation) { return ::flock(fd, operation); }
// Answers for the real user and group IDs, not the effective ones that open is judged by.
int PosixFileSystem::access(const char* path, int mode) { return ::access(path, mode); }
uid_t PosixFileSystem::getuid() { return ::getuid(); }

}  // namespace tolvane
