#include "storage/atomic_write.h"

#include <cerrno>

#include "storage/temporary_file.h"

namespace tolvane {

Status writeAll(FileSystem& fs, int fd, std::string_view bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const ssize_t written = fs.write(fd, bytes.data() + offset, bytes.size() - offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Failure::at(Reason::cannotWrite, PathRole::none, "", errno);
    }
    // A write that makes no progress would loop forever.
    if (written == 0) return Failure::at(Reason::cannotWrite, PathRole::none, "");
    offset += static_cast<std::size_t>(written);
  }
  return Status::success();
}

Status writeAtomically(FileSystem& fs, RandomSource& random, std::string_view bytes, const PrivateDirectory& directory,
                       std::string_view name, mode_t mode) {
  if (Status held = recheckPrivateDirectory(fs, directory); !held.ok()) return held;
  Result<TemporaryFile> temporary = TemporaryFile::create(fs, random, directory, mode);
  if (!temporary.ok()) return temporary.failure();
  TemporaryFile& file = temporary.value();  // removed on every way out but the rename
  if (Status written = writeAll(fs, file.fd(), bytes); !written.ok()) {
    return file.failed(Reason::cannotWrite, written.failure().error());
  }
  // Flushed before the rename: the name must never point at data that a
  // crash could still lose.
  if (fs.flushBeforeRename(file.fd()) != 0) return file.failed(Reason::cannotFlush, errno);
  return file.renameOver(name);
}

}  // namespace tolvane
