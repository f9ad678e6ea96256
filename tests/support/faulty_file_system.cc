/*
 * Decides which calls of the double fail and shapes those that go through: the injected fault is
 * considered first, and calls it spares reach the shaped read, write and unlinkat.
 */
#include "support/faulty_file_system.h"

#include <sys/file.h>

#include <algorithm>

namespace tolvane::test {

bool FaultyFileSystem::fails(Call call) {
  calls_.push_back(call);
  if (!fault_ || (fault_->only && *fault_->only != call)) return false;
  ++counted_;
  // With failAt 2 and only set to write, the first write passes and the second fails; the third
  // fails only if persistent.
  const bool failing = counted_ == fault_->failAt || (fault_->persistent && counted_ > fault_->failAt);
  if (failing) {
    if (!hit_) failed_ = call;
    hit_ = true;
    errno = fault_->error;
  }
  return failing;
}

ssize_t FaultyFileSystem::Shaped::read(int fd, void* buffer, std::size_t size) {
  if (readInterruptions > 0) {
    --readInterruptions;
    errno = EINTR;
    return -1;
  }
  return real.read(fd, buffer, size);
}

ssize_t FaultyFileSystem::Shaped::write(int fd, const void* buffer, std::size_t size) {
  if (writeInterruptions > 0) {
    --writeInterruptions;
    errno = EINTR;
    return -1;
  }
  if (stall) return 0;
  // Zero means no limit; a limit of 3 turns 10 bytes offered into 3.
  if (maxWrite != 0) size = std::min(size, maxWrite);
  return real.write(fd, buffer, size);
}

int FaultyFileSystem::Shaped::unlinkat(int directory, const char* name, int flags) {
  if (failRemovals) {
    removalFailed = true;
    errno = EIO;
    return -1;
  }
  return real.unlinkat(directory, name, flags);
}

void FaultyFileSystem::Shaped::unlockAnyway(int fd, int operation) {
  if (operation == LOCK_UN) real.flock(fd, operation);
}

}  // namespace tolvane::test
