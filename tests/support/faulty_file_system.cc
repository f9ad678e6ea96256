#include "support/faulty_file_system.h"

#include <sys/file.h>

#include <algorithm>

namespace tolvane::testing {

bool FaultyFileSystem::fails(Call call) {
  calls_.push_back(call);
  if (!fault_ || (fault_->only && *fault_->only != call)) return false;
  ++counted_;
  const bool failing = counted_ == fault_->failAt || (fault_->persistent && counted_ > fault_->failAt);
  if (failing) {
    hit_ = true;
    errno = fault_->error;
  }
  return failing;
}

int FaultyFileSystem::open(const char* path, int flags, mode_t mode) {
  return fails(Call::open) ? -1 : real_.open(path, flags, mode);
}
ssize_t FaultyFileSystem::read(int fd, void* buffer, std::size_t size) {
  return fails(Call::read) ? -1 : real_.read(fd, buffer, size);
}
ssize_t FaultyFileSystem::write(int fd, const void* buffer, std::size_t size) {
  ++writeCalls_;
  if (fails(Call::write)) return -1;
  if (interruptions_ > 0) {
    --interruptions_;
    errno = EINTR;
    return -1;
  }
  if (stall_) return 0;
  if (maxWrite_ != 0) size = std::min(size, maxWrite_);
  return real_.write(fd, buffer, size);
}
int FaultyFileSystem::fsync(int fd) { return fails(Call::fsync) ? -1 : real_.fsync(fd); }
int FaultyFileSystem::rename(const char* from, const char* to) {
  return fails(Call::rename) ? -1 : real_.rename(from, to);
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
int FaultyFileSystem::unlink(const char* path) { return fails(Call::unlink) ? -1 : real_.unlink(path); }
int FaultyFileSystem::lstat(const char* path, struct stat* status) {
  return fails(Call::lstat) ? -1 : real_.lstat(path, status);
}
int FaultyFileSystem::stat(const char* path, struct stat* status) {
  return fails(Call::stat) ? -1 : real_.stat(path, status);
}
int FaultyFileSystem::fstat(int fd, struct stat* status) { return fails(Call::fstat) ? -1 : real_.fstat(fd, status); }
int FaultyFileSystem::mkdir(const char* path, mode_t mode) { return fails(Call::mkdir) ? -1 : real_.mkdir(path, mode); }
int FaultyFileSystem::chmod(const char* path, mode_t mode) { return fails(Call::chmod) ? -1 : real_.chmod(path, mode); }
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

}  // namespace tolvane::testing
