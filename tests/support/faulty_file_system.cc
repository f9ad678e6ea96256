#include "support/faulty_file_system.h"

#include <sys/file.h>

#include <algorithm>

namespace tolvane::test {

bool FaultyFileSystem::fails(Call call) {
  calls_.push_back(call);
  if (!fault_ || (fault_->only && *fault_->only != call)) return false;
  ++counted_;
  const bool failing = counted_ == fault_->failAt || (fault_->persistent && counted_ > fault_->failAt);
  if (failing) {
    if (!hit_) failed_ = call;
    hit_ = true;
    errno = fault_->error;
  }
  return failing;
}

int FaultyFileSystem::openat(int directory, const char* path, int flags, mode_t mode) {
  return fails(Call::openat) ? -1 : real_.openat(directory, path, flags, mode);
}
ssize_t FaultyFileSystem::read(int fd, void* buffer, std::size_t size) {
  if (fails(Call::read)) return -1;
  if (readInterruptions_ > 0) {
    --readInterruptions_;
    errno = EINTR;
    return -1;
  }
  return real_.read(fd, buffer, size);
}
ssize_t FaultyFileSystem::write(int fd, const void* buffer, std::size_t size) {
  ++writeCalls_;
  if (fails(Call::write)) return -1;
  if (writeInterruptions_ > 0) {
    --writeInterruptions_;
    errno = EINTR;
    return -1;
  }
  if (stall_) return 0;
  if (maxWrite_ != 0) size = std::min(size, maxWrite_);
  return real_.write(fd, buffer, size);
}
int FaultyFileSystem::flushBeforeRename(int fd) {
  return fails(Call::flushBeforeRename) ? -1 : real_.flushBeforeRename(fd);
}
int FaultyFileSystem::renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  return fails(Call::renameat) ? -1 : real_.renameat(fromDirectory, from, toDirectory, to);
}
int FaultyFileSystem::close(int fd) {
  // A failed close still releases the descriptor, as POSIX close does on Linux.
  if (fails(Call::close)) {
    const int saved = errno;
    real_.close(fd);
    errno = saved;
    return -1;
  }
  return real_.close(fd);
}
int FaultyFileSystem::unlinkat(int directory, const char* name, int flags) {
  if (fails(Call::unlinkat)) return -1;
  if (failRemovals_) {
    removalFailed_ = true;
    errno = EIO;
    return -1;
  }
  return real_.unlinkat(directory, name, flags);
}
int FaultyFileSystem::fstatat(int directory, const char* path, struct stat* status, int flags) {
  return fails(Call::fstatat) ? -1 : real_.fstatat(directory, path, status, flags);
}
int FaultyFileSystem::fstat(int fd, struct stat* status) { return fails(Call::fstat) ? -1 : real_.fstat(fd, status); }
int FaultyFileSystem::fstatfs(int fd, struct statfs* status) {
  return fails(Call::fstatfs) ? -1 : real_.fstatfs(fd, status);
}
int FaultyFileSystem::statx(int directory, const char* path, int flags, unsigned int mask, struct statx* status) {
  return fails(Call::statx) ? -1 : real_.statx(directory, path, flags, mask, status);
}
ssize_t FaultyFileSystem::readlinkat(int directory, const char* name, char* buffer, std::size_t size) {
  return fails(Call::readlinkat) ? -1 : real_.readlinkat(directory, name, buffer, size);
}
int FaultyFileSystem::mkdirat(int directory, const char* name, mode_t mode) {
  return fails(Call::mkdirat) ? -1 : real_.mkdirat(directory, name, mode);
}
int FaultyFileSystem::fchmod(int fd, mode_t mode) { return fails(Call::fchmod) ? -1 : real_.fchmod(fd, mode); }
int FaultyFileSystem::clearExtendedAcl(int fd) {
  return fails(Call::clearExtendedAcl) ? -1 : real_.clearExtendedAcl(fd);
}
int FaultyFileSystem::aclGrantsWriteToOthers(int fd, uid_t user) {
  return fails(Call::aclGrantsWriteToOthers) ? -1 : real_.aclGrantsWriteToOthers(fd, user);
}
int FaultyFileSystem::flock(int fd, int operation) {
  // An unlock must still happen for real, or a failed unlock would leave the
  // lock held for the rest of the test process.
  if (fails(Call::flock)) {
    if (operation == LOCK_UN) {
      const int saved = errno;
      real_.flock(fd, operation);
      errno = saved;
    }
    return -1;
  }
  return real_.flock(fd, operation);
}
int FaultyFileSystem::access(const char* path, int mode) { return fails(Call::access) ? -1 : real_.access(path, mode); }
mode_t FaultyFileSystem::fileCreationMask() {
  // A mask that takes the owner's read bit: the run must refuse to write.
  return fails(Call::fileCreationMask) ? mode_t{0477} : real_.fileCreationMask();
}

}  // namespace tolvane::test
