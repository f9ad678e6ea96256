// The file-system interface as the running program has it: the direct
// system calls, and the platform's flush and extended ACL calls
// (storage/file_sync.h, storage/extended_acl.h) behind the methods that
// name them. In the program only the front end (cli/) makes one; every
// other part is handed a FileSystem.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "storage/file_system.h"

namespace tolvane {

// The direct system calls, with four additions: the flush is the one each
// system needs before a rename (flushBeforeRename), mkdirat clears the
// umask for its one call, the extended ACL calls are the platform's (none
// on Linux), and the real user ID is asked once (no call of this program
// ever changes it).
class PosixFileSystem final : public FileSystem {
 public:
  int openat(int directory, const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, std::size_t size) override;
  ssize_t write(int fd, const void* buffer, std::size_t size) override;
  int flushBeforeRename(int fd) override;
  int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) override;
  int close(int fd) override;
  int unlinkat(int directory, const char* name, int flags) override;
  int fstatat(int directory, const char* path, struct stat* status, int flags) override;
  int fstat(int fd, struct stat* status) override;
  int fstatfs(int fd, struct statfs* status) override;
  int statx(int directory, const char* path, int flags, unsigned int mask, struct statx* status) override;
  ssize_t readlinkat(int directory, const char* name, char* buffer, std::size_t size) override;
  int mkdirat(int directory, const char* name, mode_t mode) override;
  int fchmod(int fd, mode_t mode) override;
  int clearExtendedAcl(int fd) override;
  int aclGrantsWriteToOthers(int fd, uid_t user) override;
  int flock(int fd, int operation) override;
  int access(const char* path, int mode) override;
  uid_t getuid() override;
  uid_t geteuid() override;
  mode_t fileCreationMask() override;

 private:
  uid_t uid_ = 0;
  bool knowsUid_ = false;
};

}  // namespace tolvane
