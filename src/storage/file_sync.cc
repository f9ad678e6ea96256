#include "storage/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane {

int flushBeforeRename(int fd) {
#if defined(__APPLE__)
  if (::fcntl(fd, F_BARRIERFSYNC) == 0) return 0;
  if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return -1;
#endif
  return ::fsync(fd);
}

}  // namespace tolvane
