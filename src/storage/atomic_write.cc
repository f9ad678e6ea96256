#include "storage/atomic_write.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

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

Status writeAtomically(FileSystem& fs, RandomSource& random, std::string_view bytes, const PrivateDirectory& directory,
                       std::string_view name, mode_t mode) {
  if (Status held = recheckPrivateDirectory(fs, directory); !held.ok()) return held;

  // Both names are made before the temporary file exists, so that nothing
  // between its creation and its rename or removal can fail to allocate.
  std::string temporary = ".";
  temporary.append(upperUuidText(random.randomUuid())).append(".tmp");
  const std::string destination(name);
  const int dir = directory.handle();
  // O_EXCL|O_NOFOLLOW: never write through a file or link someone planted
  // under our temporary name.
  const int fd = fs.openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0) return Failure::bridge(BridgeError::writeFailed);
  Descriptor descriptor(fs, fd);

  const auto abandon = [&] {
    descriptor.reset();
    fs.unlinkat(dir, temporary.c_str(), 0);
    return Failure::bridge(BridgeError::writeFailed);
  };
  if (!writeAll(fs, fd, bytes).ok()) return abandon();
  // Flushed before the rename: the name must never point at data that a
  // crash could still lose.
  if (fs.fsync(fd) != 0) return abandon();
  if (fs.renameat(dir, temporary.c_str(), dir, destination.c_str()) != 0) return abandon();
  return Status::success();
}

}  // namespace tolvane
