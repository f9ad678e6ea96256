/*
 * Picks the platform's flush calls at compile time and runs them: the barrier where there is one,
 * fsync where there is none or it is unsupported.
 */
#include "storage/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane {

namespace {

#if defined(__APPLE__)
int barrierFsync(int fd) { return ::fcntl(fd, F_BARRIERFSYNC); }
constexpr FlushCalls kSystem{barrierFsync, ::fsync};
#else
constexpr FlushCalls kSystem{nullptr, ::fsync};
#endif

// Darwin's EOPNOTSUPP (102) is not its ENOTSUP (45); on Linux they are one.
bool meansUnsupported(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL || error == ENOTTY;
}

}  // namespace

const FlushCalls& systemFlushCalls() { return kSystem; }

int flushBeforeRename(int fd, const FlushCalls& calls) {
  if (calls.barrier != nullptr) {
    if (calls.barrier(fd) == 0) return 0;
    // An error such as EIO ends here with errno untouched; going on to fsync could hide it behind
    // a success.
    if (!meansUnsupported(errno)) return -1;
  }
  return calls.fsync(fd);
}

}  // namespace tolvane
