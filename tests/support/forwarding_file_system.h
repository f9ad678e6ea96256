// A file system that forwards every call to the real one; tests derive from
// it and override the one call whose behaviour they need to change.
#pragma once

#include "storage/file_system.h"

namespace tolvane::testing {

class ForwardingFileSystem : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override { return real.open(path, flags, mode); }
  ssize_t read(int fd, void* buffer, std::size_t size) override { return real.read(fd, buffer, size); }
  ssize_t write(int fd, const void* buffer, std::size_t size) override { return real.write(fd, buffer, size); }
  int fsync(int fd) override { return real.fsync(fd); }
  int rename(const char* from, const char* to) override { return real.rename(from, to); }
  int close(int fd) override { return real.close(fd); }
  int unlink(const char* path) override { return real.unlink(path); }
  int lstat(const char* path, struct stat* status) override { return real.lstat(path, status); }
  int stat(const char* path, struct stat* status) override { return real.stat(path, status); }
  int fstat(int fd, struct stat* status) override { return real.fstat(fd, status); }
  int mkdir(const char* path, mode_t mode) override { return real.mkdir(path, mode); }
  int chmod(const char* path, mode_t mode) override { return real.chmod(path, mode); }
  int flock(int fd, int operation) override { return real.flock(fd, operation); }
  int access(const char* path, int mode) override { return real.access(path, mode); }
  uid_t getuid() override { return real.getuid(); }

 protected:
  PosixFileSystem real;
};

}  // namespace tolvane::testing
