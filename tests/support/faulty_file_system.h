// A file-system double over the real calls that can fail the N-th call with
// a chosen errno (once, or from then on), shorten writes, or interrupt them.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "storage/posix_file_system.h"

namespace tolvane::test {

class FaultyFileSystem final : public FileSystem {
 public:
  enum class Call {
    openat,
    read,
    write,
    flushBeforeRename,
    renameat,
    close,
    unlinkat,
    fstatat,
    fstat,
    fstatfs,
    statx,
    readlinkat,
    mkdirat,
    fchmod,
    clearExtendedAcl,
    aclGrantsWriteToOthers,
    flock,
    access,
    fileCreationMask,
  };

  struct Fault {
    std::optional<Call> only;  // count only calls of this kind; all kinds when absent
    int failAt = 0;            // 1-based index among counted calls
    int error = EIO;
    bool persistent = false;  // keep failing every later counted call
  };

  void inject(Fault fault) { fault_ = fault; }
  // Each write takes at most this many bytes (short writes).
  void limitWrites(std::size_t maxBytes) { maxWrite_ = maxBytes; }
  // The next `count` write (or read) calls fail with EINTR before moving anything.
  void interruptWrites(int count) { writeInterruptions_ = count; }
  void interruptReads(int count) { readInterruptions_ = count; }

  // Every write call reports 0 bytes written.
  void stallWrites() { stall_ = true; }
  // Every unlinkat fails with EIO, besides the injected fault: what a
  // failed clean-up leaves behind.
  void failRemovals() { failRemovals_ = true; }
  bool removalFailed() const { return removalFailed_; }

  bool faultHit() const { return hit_; }
  // The kind of the call that was failed, once the fault was hit.
  std::optional<Call> failedCall() const { return failed_; }
  const std::vector<Call>& calls() const { return calls_; }
  int writeCalls() const { return writeCalls_; }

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
  uid_t getuid() override { return real_.getuid(); }
  uid_t geteuid() override { return real_.geteuid(); }
  // Cannot fail in POSIX; a fault here stands for a mask the run refuses.
  mode_t fileCreationMask() override;

 private:
  // True when this call is to fail; errno is then set.
  bool fails(Call call);

  PosixFileSystem real_;
  std::optional<Fault> fault_;
  bool hit_ = false;
  std::optional<Call> failed_;
  int counted_ = 0;
  int writeCalls_ = 0;
  std::size_t maxWrite_ = 0;
  int writeInterruptions_ = 0;
  int readInterruptions_ = 0;
  bool stall_ = false;
  bool failRemovals_ = false;
  bool removalFailed_ = false;
  std::vector<Call> calls_;
};

}  // namespace tolvane::test
