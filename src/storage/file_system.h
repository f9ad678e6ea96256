// The one narrow interface through which the program reaches the file
// system. Production uses the direct POSIX calls; tests substitute a double
// that fails chosen calls. Every method keeps the POSIX contract: -1 (or a
// negative count) with errno set on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace tolvane {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t write(int fd, const void* buffer, std::size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int close(int fd) = 0;
  virtual int unlink(const char* path) = 0;
  virtual int lstat(const char* path, struct stat* status) = 0;
  virtual int stat(const char* path, struct stat* status) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int mkdir(const char* path, mode_t mode) = 0;
  // Never follows a final symbolic link: a directory swapped for a link
  // after it was examined is refused instead of changing the link's target.
  virtual int chmod(const char* path, mode_t mode) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int access(const char* path, int mode) = 0;
  virtual uid_t getuid() = 0;
};

// The direct system calls, nothing added.
class PosixFileSystem final : public FileSystem {
 public:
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
  uid_t getuid() override;
};

// Owns one open descriptor and closes it exactly once.
class Descriptor {
 public:
  Descriptor(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fs_(other.fs_), fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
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
