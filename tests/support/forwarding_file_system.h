// A file system that forwards every call to the real one; tests derive from
// it and override the one call whose behaviour they need to change.
#pragma once

#include "storage/posix_file_system.h"

namespace tolvane::test {

class ForwardingFileSystem : public FileSystem {
 public:
  int openat(int directory, const char* path, int flags, mode_t mode) override {
    return real.openat(directory, path, flags, mode);
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override { return real.read(fd, buffer, size); }
  ssize_t write(int fd, const void* buffer, std::size_t size) override { return real.write(fd, buffer, size); }
  int flushBeforeRename(int fd) override { return real.flushBeforeRename(fd); }
  int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) override {
    return real.renameat(fromDirectory, from, toDirectory, to);
  }
  int close(int fd) override { return real.close(fd); }
  int unlinkat(int directory, const char* name, int flags) override { return real.unlinkat(directory, name, flags); }
  int fstatat(int directory, const char* path, struct stat* status, int flags) override {
    return real.fstatat(directory, path, status, flags);
  }
  int fstat(int fd, struct stat* status) override { return real.fstat(fd, status); }
  int fstatfs(int fd, struct statfs* status) override { return real.fstatfs(fd, status); }
  int statx(int directory, const char* path, int flags, unsigned int mask, struct statx* status) override {
    return real.statx(directory, path, flags, mask, status);
  }
  ssize_t readlinkat(int directory, const char* name, char* buffer, std::size_t size) override {
    return real.readlinkat(directory, name, buffer, size);
  }
  int mkdirat(int directory, const char* name, mode_t mode) override { return real.mkdirat(directory, name, mode); }
  int fchmod(int fd, mode_t mode) override { return real.fchmod(fd, mode); }
  int clearExtendedAcl(int fd) override { return real.clearExtendedAcl(fd); }
  int aclGrantsWriteToOthers(int fd, uid_t user) override { return real.aclGrantsWriteToOthers(fd, user); }
  int flock(int fd, int operation) override { return real.flock(fd, operation); }
  int access(const char* path, int mode) override { return real.access(path, mode); }
  uid_t getuid() override { return real.getuid(); }
  uid_t geteuid() override { return real.geteuid(); }
  mode_t fileCreationMask() override { return real.fileCreationMask(); }

 protected:
  PosixFileSystem real;
};

}  // namespace tolvane::test
