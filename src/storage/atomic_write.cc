#include "storage/atomic_write.h"

#include <cerrno>

#include "storage/write_all.h"

namespace tolvane {

Result<StagedFile> stageAtomically(FileSystem& fs, RandomSource& random, std::string_view bytes,
                                   const PrivateDirectory& directory, std::string_view name, mode_t mode) {
  if (Status held = recheckPrivateDirectory(fs, directory); !held.ok()) return held.failure();
  Result<TemporaryFile> temporary = TemporaryFile::create(fs, random, directory, mode);
  if (!temporary.ok()) return temporary.failure();
  TemporaryFile& file = temporary.value();  // removed on every way out but the rename
  if (Status written = writeAll(fs, file.fd(), bytes); !written.ok()) {
    return file.failed(Reason::cannotWrite, written.failure().error());
  }
  // Flushed before the rename: the name must never point at data that a
  // crash could still lose.
  if (fs.flushBeforeRename(file.fd()) != 0) return file.failed(Reason::cannotFlush, errno);
  return StagedFile(std::move(temporary).value(), std::string(name));
}

Status writeAtomically(FileSystem& fs, RandomSource& random, std::string_view bytes, const PrivateDirectory& directory,
                       std::string_view name, mode_t mode) {
  Result<StagedFile> staged = stageAtomically(fs, random, bytes, directory, name, mode);
  if (!staged.ok()) return staged.failure();
  return staged.value().commit();
}

}  // namespace tolvane
