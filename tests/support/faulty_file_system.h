// A file-system double over the real calls that can fail the N-th call with
// a chosen errno (once, or from then on), shorten writes, or interrupt them.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "storage/file_system.h"

namespace tolvane::testing {

class FaultyFileSystem final : public FileSystem {
 public:
  enum class Call { open, read, write, fsync, rename, close, unlink, lstat, stat, fstat, mkdir, chmod, flock, access };

  struct Fault {
    std::optional<Call> only;  // count only calls of this kind; all kinds when absent
    int failAt = 0;            // 1-based index among counted calls
    int error = EIO;
    bool persistent = false;  // keep failing every later counted call
  };

  void inject(Fault fault) { fault_ = fault; }
  // Each write takes at most this many bytes (short writes).
  void limitWrites(std::size_t maxBytes) { maxWrite_ = maxBytes; }
  // The next `count` write calls fail with EINTR before writing anything.
  void interruptWrites(int count) { interruptions_ = count; }

  // Every write call reports 0 bytes written.
  void stallWrites() { stall_ = true; }

  bool faultHit() const { return hit_; }
  int counted() const { return counted_; }
  const std::vector<Call>& calls() const { return calls_; }
  int writeCalls() const { return writeCalls_; }

  int open(const char* path, int flags, mode_t mode) override;
  ssize_t read(int fd, void* buffer, std::size_t size) override;
  ssize_t write(int fd, const void* buffer, std::size_t size) override;
  int fsync(int fd) override;
  int rename(const char* from, const char* to) override;
  int close(int fd) override;
  int unlink(const char* path) override;
  int lstat(const char* path, struct stat* status) override;
  int stat(const char* path, struct stat* status) override;
  int fstat(int fd, struct stat* status) override;
  int mkdir(const char* path, mode_t mode) override;
  int chmod(const char* path, mode_t mode) override;
  int flock(int fd, int operation) override;
  int access(const char* path, int mode) override;
  uid_t getuid() override { return real_.getuid(); }

 private:
  // True when this call is to fail; errno is then set.
  bool fails(Call call);

  PosixFileSystem real_;
  std::optional<Fault> fault_;
  bool hit_ = false;
  int counted_ = 0;
  int writeCalls_ = 0;
  std::size_t maxWrite_ = 0;
  int interruptions_ = 0;
  bool stall_ = false;
  std::vector<Call> calls_;
};

}  // namespace tolvane::testing
