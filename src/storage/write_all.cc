/*
 * Sends a buffer through a descriptor, with an offset that advances by what each write accepted,
 * so a short write resumes where it stopped.
 */
#include "storage/write_all.h"

#include <cerrno>

namespace tolvane {

Status writeAll(FileSystem& fs, int fd, std::string_view bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const ssize_t written = fs.write(fd, bytes.data() + offset, bytes.size() - offset);
    if (written < 0) {
      // The offset has not moved, so the same range is tried again.
      if (errno == EINTR) continue;
      return Failure::at(Reason::cannotWrite, PathRole::none, "", errno);
    }
    // A write that makes no progress would loop forever.
    if (written == 0) return Failure::at(Reason::cannotWrite, PathRole::none, "");
    offset += static_cast<std::size_t>(written);
  }
  return Status::success();
}

}  // namespace tolvane
