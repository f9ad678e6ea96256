// The one narrow interface through which the program reaches the file
// system. Production uses the direct POSIX calls (PosixFileSystem,
// storage/posix_file_system.h); tests substitute a double that fails chosen
// calls. Every method keeps the POSIX contract: -1 (or a negative count)
// with errno set on failure.
//
// Work inside the program's directories goes through the *at calls,
// relative to a descriptor of the directory that was opened and checked:
// a name resolved again later is a name a racing process can redirect.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// The platform's own (<sys/vfs.h> on Linux, <sys/mount.h> on macOS); only
// pointers to it pass through here.
struct statfs;
// Linux's (<sys/stat.h> with _GNU_SOURCE); macOS has none.
struct statx;

namespace tolvane {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int openat(int directory, const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t write(int fd, const void* buffer, std::size_t size) = 0;
  // Flushes the file's data far enough that a crash after a later rename
  // leaves the old or the complete new file (storage/file_sync.h).
  virtual int flushBeforeRename(int fd) = 0;
  virtual int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) = 0;
  virtual int close(int fd) = 0;
  virtual int unlinkat(int directory, const char* name, int flags) = 0;
  virtual int fstatat(int directory, const char* path, struct stat* status, int flags) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  // The file system `fd` lies on: its type (Linux) and who mounted it
  // (macOS), for the mount check of the trusted walk (mount_trust.h).
  virtual int fstatfs(int fd, struct statfs* status) = 0;
  // Linux's statx(2): what `mask` asks of `path` in `directory`, or of
  // `directory` itself with "" and AT_EMPTY_PATH. With AT_STATX_DONT_SYNC
  // a network or FUSE file system answers from what the kernel has cached,
  // and the mount ID (STATX_MNT_ID, Linux 5.8) is the kernel's own; fails
  // with ENOSYS where the system has no statx (macOS, Linux before 4.11).
  virtual int statx(int directory, const char* path, int flags, unsigned int mask, struct statx* status) = 0;
  // The target of the symbolic link `name`: at most `size` bytes, not
  // terminated; a result of `size` means it may have been cut short.
  virtual ssize_t readlinkat(int directory, const char* name, char* buffer, std::size_t size) = 0;
  // Creates the directory with exactly `mode`, whatever the umask: its
  // bits then need no change through a name that could be redirected.
  virtual int mkdirat(int directory, const char* name, mode_t mode) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  // Removes an extended ACL that could grant others access whatever the
  // mode (clearExtendedAcl: macOS; nothing to do on Linux).
  virtual int clearExtendedAcl(int fd) = 0;
  // Whether an extended ACL of the directory lets anyone but root and
  // `user` add or remove its entries: 1 or 0, or -1 with errno set
  // (storage/extended_acl.h; always 0 on Linux).
  virtual int aclGrantsWriteToOthers(int fd, uid_t user) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int access(const char* path, int mode) = 0;
  virtual uid_t getuid() = 0;
  virtual uid_t geteuid() = 0;
  // The process's file-creation mask, left as it was.
  virtual mode_t fileCreationMask() = 0;
};

// Owns one open descriptor and closes it exactly once.
class Descriptor {
 public:
  Descriptor(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fs_(other.fs_), fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fs_ = other.fs_;
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Descriptor() { reset(); }

  int fd() const { return fd_; }
  // Closes now; the result is ignored, as every caller here does.
  void reset() {
    if (fd_ >= 0) fs_->close(fd_);
    fd_ = -1;
  }

 private:
  FileSystem* fs_;
  int fd_;
};

}  // namespace tolvane
