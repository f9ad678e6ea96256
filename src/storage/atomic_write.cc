#include "storage/atomic_write.h"

#include <fcntl.h>

#include <cerrno>

#include "storage/paths.h"
#include "storage/private_directory.h"

namespace tolvane {

Status writeAll(FileSystem& fs, int fd, std::string_view bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const ssize_t written = fs.write(fd, bytes.data() + offset, bytes.size() - offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure::bridge(BridgeError::writeFailed);
    }
    // A write that makes no progress would loop forever.
    if (written == 0) return Failure::bridge(BridgeError::writeFailed);
    offset += static_cast<std::size_t>(written);
  }
  return Status::success();
}

Status writeAtomically(FileSystem& fs, RandomSource& random, std::string_view bytes, const std::string& destination,
                       mode_t mode) {
  const std::string directory = parentDirectory(destination);
  Status privateDirectory = ensurePrivateDirectory(fs, directory);
  if (!privateDirectory.ok()) return privateDirectory;

  std::string temporaryName = ".";
  temporaryName.append(upperUuidText(random.randomUuid())).append(".tmp");
  const std::string temporary = joinPath(directory, temporaryName);
  // O_EXCL|O_NOFOLLOW: never write through a file or link someone planted
  // under our temporary name.
  const int fd = fs.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0) return Failure::bridge(BridgeError::writeFailed);
  Descriptor descriptor(fs, fd);

  const auto abandon = [&] {
    descriptor.reset();
    fs.unlink(temporary.c_str());
    return Failure::bridge(BridgeError::writeFailed);
  };
  if (!writeAll(fs, fd, bytes).ok()) return abandon();
  // fsync before rename: the name must never point at data that a crash
  // could still lose.
  if (fs.fsync(fd) != 0) return abandon();
  if (fs.rename(temporary.c_str(), destination.c_str()) != 0) return abandon();
  return Status::success();
}

SessionPointer readSessionPointer(FileSystem& fs, const std::string& path) {
  const auto trusted = [&fs](const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == fs.getuid() &&
           status.st_size <= static_cast<off_t>(kSessionStateLimit);
  };
  // lstat first: nothing that is not a small regular file of ours is even
  // opened. O_NOFOLLOW and the fstat re-check: what we read is the file we
  // examined, even if the name was swapped in between. O_NONBLOCK keeps a
  // FIFO swapped in from blocking the open.
  struct stat status {};
  if (fs.lstat(path.c_str(), &status) != 0 || !trusted(status)) return {};
  const int fd = fs.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) return {};
  Descriptor descriptor(fs, fd);
  if (fs.fstat(fd, &status) != 0 || !trusted(status)) return {};

  std::string content;
  char buffer[kSessionStateLimit + 1];
  for (;;) {
    const ssize_t got = fs.read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > kSessionStateLimit) return {};
  }
  Result<SessionPointer> decoded = decodeSessionPointer(content);
  if (!decoded.ok()) return {};
  return decoded.value();
}

}  // namespace tolvane
